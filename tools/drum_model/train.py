#!/usr/bin/python3
"""Trains the drum classifier's model, models/drum_classifier.onnx.

The training and held-out sets are synthesised (tools/drum_model/synth.py) from
two separately seeded generators, written as WAV files, and turned into the
classifier's features by `velko-analyze features`, so the model sees exactly
the program's own feature extraction. A small convolutional network learns
Kick, Snare, Hihat and OneShot from them with a fixed seed on one thread.

The model is kept only when it passes its gates: held-out accuracy of at least
0.95 overall and 0.90 for every class, and the demo kit's kick, snare and
hi-hat (never trained on) classified correctly by `velko-analyze classify
--embedded-model` run from an empty folder. A note beside the model records
the command, the seed and the figures.

Run by `make model`; use Debian's /usr/bin/python3 (torch, onnx, numpy).
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import onnx
import torch
from torch import nn

sys.path.insert(0, str(Path(__file__).resolve().parent))
import synth  # noqa: E402

FEATURE_COUNT = 64 * 64
OPSET = 17
MIN_OVERALL = 0.95
MIN_PER_CLASS = 0.90
DEMO_KIT_GATE = [
    ("kick_01.wav", "Kick"),
    ("snare_01.wav", "Snare"),
    ("hihat_closed_01.wav", "Hihat"),
    ("hihat_open_01.wav", "Hihat"),
]


class DrumClassifier(nn.Module):
    """Three strided 3x3 convolutions, a global average and a linear layer.

    The batch norms fold into the convolutions when the model is exported, so
    the graph is Conv, Relu (three times), ReduceMean, Reshape, Gemm.
    """

    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(
            nn.Conv2d(1, 16, 3, stride=2, padding=1), nn.BatchNorm2d(16), nn.ReLU(),
            nn.Conv2d(16, 32, 3, stride=2, padding=1), nn.BatchNorm2d(32), nn.ReLU(),
            nn.Conv2d(32, 64, 3, stride=2, padding=1), nn.BatchNorm2d(64), nn.ReLU(),
        )
        self.classifier = nn.Linear(64, 4)

    def forward(self, x):
        x = self.features(x).mean(dim=(-1, -2), keepdim=True)
        return self.classifier(x.reshape(-1, 64))


def synthesise(folder, seed, per_class):
    """Writes per_class files of each class; returns their paths and labels."""
    rng = np.random.default_rng(seed)
    folder.mkdir(parents=True, exist_ok=True)
    paths, labels = [], []
    for index in range(per_class * 4):
        label = index % 4
        samples, rate = synth.render(rng, label)
        path = folder / f"{index:05d}.wav"
        synth.write_wav(path, samples, rate)
        paths.append(path)
        labels.append(label)
    return paths, np.array(labels, dtype=np.int64)


def features_of(analyze, paths, work):
    """The program's features of each file, through velko-analyze."""
    out = work / "features.bin"
    chunks = []
    for start in range(0, len(paths), 500):
        batch = [str(p) for p in paths[start:start + 500]]
        subprocess.run([str(analyze), "features", "--out", str(out), *batch], check=True)
        chunks.append(np.fromfile(out, dtype="<f4").reshape(len(batch), 1, 64, 64))
    return np.concatenate(chunks)


def train(x, y, seed, epochs):
    torch.manual_seed(seed)
    model = DrumClassifier()
    optimiser = torch.optim.Adam(model.parameters(), lr=2e-3, weight_decay=1e-4)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, epochs)
    inputs, targets = torch.from_numpy(x), torch.from_numpy(y)
    order = torch.Generator().manual_seed(seed)
    loss_fn = nn.CrossEntropyLoss()
    last_loss = 0.0
    for epoch in range(epochs):
        model.train()
        permutation = torch.randperm(len(inputs), generator=order)
        total = 0.0
        for start in range(0, len(inputs), 32):
            batch = permutation[start:start + 32]
            optimiser.zero_grad()
            loss = loss_fn(model(inputs[batch]), targets[batch])
            loss.backward()
            optimiser.step()
            total += loss.item() * len(batch)
        schedule.step()
        last_loss = total / len(inputs)
        print(f"epoch {epoch + 1:2d}/{epochs}: loss {last_loss:.4f}", flush=True)
    model.eval()
    return model, last_loss


def accuracy(model, x, y):
    with torch.no_grad():
        predicted = model(torch.from_numpy(x)).argmax(dim=1).numpy()
    overall = float(np.mean(predicted == y))
    per_class = [float(np.mean(predicted[y == c] == c)) for c in range(4)]
    return overall, per_class


def export(model, path):
    dummy = torch.zeros(1, 1, 64, 64)
    torch.onnx.export(model, dummy, str(path), input_names=["mel_spectrogram"],
                      output_names=["logits"], opset_version=OPSET, do_constant_folding=True)
    onnx.checker.check_model(onnx.load(str(path)))


def demo_kit_gate(analyze, make_demo_kit, model_path, work):
    """Classifies the demo kit's drums with the new model from an empty folder."""
    kit = work / "kit"
    subprocess.run([str(make_demo_kit), str(kit)], check=True, stdout=subprocess.DEVNULL)
    empty = work / "empty"
    empty.mkdir()
    results = []
    for name, expected in DEMO_KIT_GATE:
        run = subprocess.run(
            [str(analyze), "classify", "--embedded-model", str(model_path), str(kit / name)],
            cwd=empty, check=True, capture_output=True, text=True)
        line = run.stdout.strip()
        results.append((name, expected, line))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--analyze", required=True, type=Path, help="the velko-analyze tool")
    parser.add_argument("--demo-kit", required=True, type=Path, help="the make_demo_kit tool")
    parser.add_argument("--out", required=True, type=Path, help="where the model goes")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--train-per-class", type=int, default=800)
    parser.add_argument("--test-per-class", type=int, default=250)
    parser.add_argument("--epochs", type=int, default=30)
    args = parser.parse_args()

    torch.set_num_threads(1)
    torch.use_deterministic_algorithms(True)
    analyze, make_demo_kit = args.analyze.resolve(), args.demo_kit.resolve()
    with tempfile.TemporaryDirectory(prefix="drum-model-") as temp:
        work = Path(temp)
        print("synthesising the training and held-out sets...", flush=True)
        train_paths, train_y = synthesise(work / "train", args.seed, args.train_per_class)
        test_paths, test_y = synthesise(work / "test", args.seed + 1_000_003, args.test_per_class)
        print("extracting features with velko-analyze...", flush=True)
        train_x = features_of(analyze, train_paths, work)
        test_x = features_of(analyze, test_paths, work)

        model, loss = train(train_x, train_y, args.seed, args.epochs)
        overall, per_class = accuracy(model, test_x, test_y)
        print(f"held-out accuracy: {overall:.4f} overall; " + ", ".join(
            f"{synth.CLASS_NAMES[c]} {a:.4f}" for c, a in enumerate(per_class)), flush=True)

        candidate = work / "drum_classifier.onnx"
        export(model, candidate)
        gate = demo_kit_gate(analyze, make_demo_kit, candidate, work)
        for name, expected, line in gate:
            print(f"demo kit {name}: {line} (expected {expected})", flush=True)

        failures = []
        if overall < MIN_OVERALL:
            failures.append(f"overall accuracy {overall:.4f} is below {MIN_OVERALL}")
        for c, a in enumerate(per_class):
            if a < MIN_PER_CLASS:
                failures.append(f"{synth.CLASS_NAMES[c]} accuracy {a:.4f} is below {MIN_PER_CLASS}")
        for name, expected, line in gate:
            if line.split(" ")[0] != expected:
                failures.append(f"demo kit {name} classified as {line.split(' ')[0]}, not {expected}")
        if failures:
            for failure in failures:
                print(f"model rejected: {failure}", file=sys.stderr)
            return 1

        args.out.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(candidate, args.out)
        digest = hashlib.sha256(args.out.read_bytes()).hexdigest()
        note = args.out.with_suffix(".txt")
        command = "/usr/bin/python3 " + " ".join(
            [os.path.relpath(__file__)] + [a for a in sys.argv[1:]])
        lines = [
            "The drum classifier's model, trained by tools/drum_model/train.py (make model).",
            "",
            f"command: {command}",
            f"seed: {args.seed} (held-out set: {args.seed + 1_000_003}); one thread",
            f"training set: {args.train_per_class} synthesised files per class; "
            f"held-out set: {args.test_per_class} per class",
            f"epochs: {args.epochs}; final training loss: {loss:.4f}",
            f"held-out accuracy: {overall:.4f} overall",
        ]
        lines += [f"  {synth.CLASS_NAMES[c]}: {a:.4f}" for c, a in enumerate(per_class)]
        lines.append("demo kit (never trained on), velko-analyze classify --embedded-model:")
        lines += [f"  {name}: {line}" for name, _, line in gate]
        lines += [
            f"opset: {OPSET}; torch {torch.__version__}, onnx {onnx.__version__}, "
            f"numpy {np.__version__}",
            f"sha256: {digest}",
        ]
        note.write_text("\n".join(lines) + "\n")
        print(f"wrote {args.out} and {note}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
