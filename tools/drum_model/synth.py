"""Synthesised drum sounds for training the drum classifier.

Every sound is drawn from a numpy random generator, so a seed fixes the whole
set. The four classes follow the classifier's order: 0 Kick, 1 Snare, 2 Hihat,
3 OneShot (anything else: bass notes, stabs, chords, sweeps, toms, plucks).
Each sound is then varied in level, sample rate, channel count, lead-in and
noise floor, the way sample files differ in the wild.
"""

import wave

import numpy as np

KICK, SNARE, HIHAT, ONESHOT = range(4)
CLASS_NAMES = ["Kick", "Snare", "Hihat", "OneShot"]
SAMPLE_RATES = [22050, 32000, 44100, 48000]


def _time(seconds, rate):
    return np.arange(int(seconds * rate)) / rate


def _spectral_filter(x, rate, low=None, high=None, order=2):
    """Zero-phase Butterworth-shaped high-pass (`low`) and low-pass (`high`)."""
    spectrum = np.fft.rfft(x)
    freqs = np.fft.rfftfreq(len(x), 1.0 / rate)
    gain = np.ones_like(freqs)
    if low is not None:
        safe = np.maximum(freqs, 1e-6)
        gain *= 1.0 / np.sqrt(1.0 + (low / safe) ** (2 * order))
    if high is not None:
        gain *= 1.0 / np.sqrt(1.0 + (freqs / high) ** (2 * order))
    return np.fft.irfft(spectrum * gain, n=len(x))


def _decay(t, tau):
    return np.exp(-t / tau)


def _attack(t, seconds):
    return np.clip(t / max(seconds, 1e-4), 0.0, 1.0)


def _saw(phase):
    return 2.0 * (phase / (2 * np.pi) % 1.0) - 1.0


def _square(phase):
    return np.sign(np.sin(phase))


def kick(rng, rate):
    seconds = rng.uniform(0.25, 1.5)
    t = _time(seconds, rate)
    end = rng.uniform(38.0, 70.0)
    start = end * rng.uniform(2.0, 7.0)
    freq = end + (start - end) * _decay(t, rng.uniform(0.008, 0.07))
    phase = 2 * np.pi * np.cumsum(freq) / rate
    body = np.sin(phase) * _decay(t, rng.uniform(0.06, 0.6)) * _attack(t, rng.uniform(0.0, 0.004))
    click_len = rng.uniform(0.001, 0.008)
    click = rng.standard_normal(len(t)) * (t < click_len) * _decay(t, click_len / 3)
    click = _spectral_filter(click, rate, low=rng.uniform(800, 3000))
    x = body + rng.uniform(0.0, 0.6) * click / (np.max(np.abs(click)) + 1e-9)
    if rng.random() < 0.5:
        drive = rng.uniform(1.0, 5.0)
        x = np.tanh(drive * x) / np.tanh(drive)
    return x


def snare(rng, rate):
    seconds = rng.uniform(0.18, 0.8)
    t = _time(seconds, rate)
    f = rng.uniform(150.0, 340.0)
    tone_decay = rng.uniform(0.02, 0.15)
    tone = np.sin(2 * np.pi * f * t) + rng.uniform(0.0, 0.7) * np.sin(
        2 * np.pi * f * rng.uniform(1.4, 1.8) * t)
    tone *= _decay(t, tone_decay)
    noise = rng.standard_normal(len(t))
    noise = _spectral_filter(noise, rate, low=rng.uniform(600, 3000), high=rng.uniform(5000, 12000))
    noise *= _decay(t, rng.uniform(0.06, 0.3)) / (np.std(noise) + 1e-9)
    x = rng.uniform(0.15, 0.9) * tone / 2 + rng.uniform(0.5, 1.0) * noise / 3
    return x * _attack(t, rng.uniform(0.0, 0.003))


def hihat(rng, rate):
    is_open = rng.random() < 0.5
    seconds = rng.uniform(0.3, 1.2) if is_open else rng.uniform(0.08, 0.3)
    tau = rng.uniform(0.1, 0.8) if is_open else rng.uniform(0.008, 0.06)
    t = _time(seconds, rate)
    noise = rng.standard_normal(len(t))
    base = np.array([205.3, 304.4, 369.6, 522.7, 540.0, 800.0]) * rng.uniform(0.8, 1.7)
    metal = sum(_square(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi)) for f in base)
    mix = rng.uniform(0.0, 1.0)
    source = mix * noise / (np.std(noise) + 1e-9) + (1 - mix) * metal / (np.std(metal) + 1e-9)
    nyquist = rate / 2
    cutoff = min(rng.uniform(3000, 10000), nyquist * 0.7)
    x = _spectral_filter(source, rate, low=cutoff, order=int(rng.integers(1, 5)))
    return x * _decay(t, tau) * _attack(t, rng.uniform(0.0, 0.002))


def _note_envelope(t, rng, attack, release_tau):
    return _attack(t, attack) * _decay(t, release_tau)


def oneshot(rng, rate):
    kind = rng.choice(["bass", "stab", "chord", "sweep", "tom", "pluck"])
    if kind == "bass":
        seconds = rng.uniform(0.4, 2.0)
        t = _time(seconds, rate)
        f = rng.uniform(40.0, 160.0)
        osc = _saw(2 * np.pi * f * t) if rng.random() < 0.6 else np.sin(2 * np.pi * f * t)
        x = _spectral_filter(osc, rate, high=rng.uniform(200, 2500))
        return x * _note_envelope(t, rng, rng.uniform(0.003, 0.06), rng.uniform(0.3, 2.0))
    if kind in ("stab", "chord"):
        seconds = rng.uniform(0.2, 0.6) if kind == "stab" else rng.uniform(0.8, 2.0)
        t = _time(seconds, rate)
        root = rng.uniform(110.0, 700.0)
        chords = [[0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 3, 7, 10], [0, 5, 7]]
        intervals = chords[rng.integers(len(chords))]
        osc = sum(_saw(2 * np.pi * root * 2 ** (i / 12) * t + rng.uniform(0, 6.28))
                  for i in intervals)
        x = _spectral_filter(osc, rate, high=rng.uniform(800, 6000))
        if kind == "stab":
            env = _note_envelope(t, rng, rng.uniform(0.001, 0.01), rng.uniform(0.05, 0.3))
        else:
            env = _note_envelope(t, rng, rng.uniform(0.05, 0.4), rng.uniform(0.8, 3.0))
        return x * env
    if kind == "sweep":
        seconds = rng.uniform(0.5, 2.0)
        t = _time(seconds, rate)
        rising = rng.random() < 0.5
        lo, hi = rng.uniform(60, 400), rng.uniform(1500, 8000)
        f = lo * (hi / lo) ** (t / seconds if rising else 1 - t / seconds)
        if rng.random() < 0.5:
            x = _saw(2 * np.pi * np.cumsum(f) / rate)
        else:
            x = np.sin(2 * np.pi * np.cumsum(f) / rate)
        return x * _attack(t, rng.uniform(0.01, 0.3)) * _decay(t, rng.uniform(0.5, 3.0))
    if kind == "tom":
        seconds = rng.uniform(0.3, 1.0)
        t = _time(seconds, rate)
        end = rng.uniform(90.0, 320.0)
        freq = end * (1 + rng.uniform(0.1, 0.8) * _decay(t, rng.uniform(0.02, 0.1)))
        x = np.sin(2 * np.pi * np.cumsum(freq) / rate) * _decay(t, rng.uniform(0.12, 0.5))
        return x + 0.05 * rng.standard_normal(len(t)) * _decay(t, 0.02)
    seconds = rng.uniform(0.2, 1.2)
    t = _time(seconds, rate)
    f = rng.uniform(200.0, 2000.0)
    osc = _square(2 * np.pi * f * t) if rng.random() < 0.5 else np.sin(2 * np.pi * f * t)
    return osc * _note_envelope(t, rng, rng.uniform(0.001, 0.01), rng.uniform(0.05, 0.6))


GENERATORS = [kick, snare, hihat, oneshot]


def render(rng, label):
    """One varied sound of class `label`: (samples [frames, channels], rate)."""
    rate = int(rng.choice(SAMPLE_RATES))
    x = GENERATORS[label](rng, rate)
    x = x / (np.max(np.abs(x)) + 1e-9)
    lead_in = np.zeros(int(rng.uniform(0.0, 0.08) * rate) if rng.random() < 0.5 else 0)
    tail = np.zeros(int(rng.uniform(0.0, 0.3) * rate) if rng.random() < 0.3 else 0)
    x = np.concatenate([lead_in, x, tail])
    level = 10 ** (rng.uniform(-20.0, 0.0) / 20)
    x = x * level
    channels = 2 if rng.random() < 0.5 else 1
    out = np.repeat(x[:, None], channels, axis=1)
    if channels == 2 and rng.random() < 0.5:
        out[:, 1] *= rng.uniform(0.6, 1.0)
    floor = 10 ** (rng.uniform(-90.0, -50.0) / 20)
    out = out + floor * rng.standard_normal(out.shape)
    return np.clip(out, -1.0, 1.0), rate


def write_wav(path, samples, rate):
    pcm = np.round(samples * 32767).astype("<i2")
    with wave.open(str(path), "wb") as f:
        f.setnchannels(samples.shape[1])
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(pcm.tobytes())
