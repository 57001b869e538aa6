/*
 * Decodes the byte stream of a terminal into key events, focus changes and replies, however the
 * bytes are split between reads. feed adds bytes to pending_ and decodes from its front; the parse
 * functions keep no state and report how many bytes to drop or that more are needed. An unfinished
 * rest stays in pending_ with a deadline, and expire, which the owner must call as time passes,
 * settles it: a lone ESC becomes the Esc key. When a CSI sequence grows too long, discarding_
 * carries the skipping over into later feeds. Results wait in order in decoded_ until pop takes
 * them.
 */
#include "term/decoder.hpp"

#include <utf8proc.h>

#include <array>

#include "core/utf8.hpp"

namespace term {
namespace {

constexpr char kEsc = 0x1B;

// Incomplete keeps the bytes and waits for more; Invalid drops some bytes without an event.
enum class Status { Complete, Incomplete, Invalid };

struct Parsed {
  Status status;
  // Must be at least 1 for Complete and Invalid, or the loop in decode_pending would see the same
  // bytes for ever.
  std::size_t consumed = 0;         // bytes to drop (Complete, Invalid)
  std::optional<Decoded> item = {}; // Complete; none: a sequence we ignore
};

Parsed complete(std::size_t consumed, std::optional<Decoded> item) { return {Status::Complete, consumed, item}; }
Parsed incomplete() { return {Status::Incomplete}; }
Parsed invalid(std::size_t consumed) { return {Status::Invalid, consumed}; }

KeyEvent key(KeyCode code, KeyModifiers modifiers = KeyModifiers::None) { return KeyEvent{code, modifiers}; }
KeyEvent key(KeyCodeKind kind, KeyModifiers modifiers = KeyModifiers::None) {
  return key(KeyCode::of(kind), modifiers);
}

// Upper-case letters carry Shift; letters reported with Shift come upper-case.
KeyEvent normalise_shift(KeyEvent event) {
  if (event.code.kind() != KeyCodeKind::Char) return event;
  const auto c = static_cast<utf8proc_int32_t>(event.code.value());
  // Having a different lower-case form is the test for an upper-case letter.
  if (utf8proc_tolower(c) != c) {
    event.modifiers |= KeyModifiers::Shift;
  } else if (has(event.modifiers, KeyModifiers::Shift) && utf8proc_toupper(c) != c) {
    event.code = KeyCode::character(static_cast<char32_t>(utf8proc_toupper(c)));
  }
  return event;
}

// Expects a byte below 0x20 or 0x7F. The switch has to come first, because Tab, Enter and
// Backspace lie inside the range of the Ctrl letters tested after it.
KeyEvent control_byte(unsigned char b) {
  switch (b) {
    case 0x0D:
    case 0x0A: return key(KeyCodeKind::Enter);
    case 0x09: return key(KeyCodeKind::Tab);
    case 0x7F:
    case 0x08: return key(KeyCodeKind::Backspace);
    case 0x00: return key(KeyCode::character(U' '), KeyModifiers::Control);
    case 0x1B: return key(KeyCodeKind::Esc);
    default: break;
  }
  // 0x03 is two past 0x01 and so gives Ctrl+c.
  if (b >= 0x01 && b <= 0x1A) return key(KeyCode::character(U'a' + (b - 0x01)), KeyModifiers::Control);
  // 0x1C to 0x1F give Ctrl+4 to Ctrl+7; 0x1D, for example, is "4" plus 1.
  return key(KeyCode::character(U'4' + (b - 0x1C)), KeyModifiers::Control);  // 0x1C..0x1F
}

// The length that a lead byte announces, or 0 for a byte that cannot start a character, such as
// 0x80 or 0xC0. With 0, parse_plain never waits for more.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One key that is not an escape sequence: a control byte or a character.
Parsed parse_plain(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x20 || b0 == 0x7F) return complete(1, control_byte(b0));
  if (b0 < 0x80) return complete(1, normalise_shift(key(KeyCode::character(b0))));
  const core::Utf8Step step = core::decode_utf8_step(s);
  if (step.valid) return complete(step.length, normalise_shift(key(KeyCode::character(step.code_point))));
  // Waits only when the bad step runs to the end of the input and the lead byte asks for more than
  // is there, as when 2 bytes of a 3-byte character have arrived. Otherwise the bad bytes are
  // dropped and reading goes on behind them.
  if (step.length == s.size() && s.size() < utf8_sequence_length(b0)) return incomplete();
  return invalid(step.length);
}

// The numeric parameters of a CSI sequence: up to four ';'-separated fields
// of up to three ':'-separated numbers, each possibly absent.
struct Params {
  static constexpr std::size_t kFields = 4;
  static constexpr std::size_t kSubs = 3;
  std::array<std::array<std::optional<std::uint32_t>, kSubs>, kFields> values{};

  // Not bounds-checked: field must be below kFields and sub below kSubs. An absent number is
  // empty, not 0, so callers choose the default.
  std::optional<std::uint32_t> get(std::size_t field, std::size_t sub = 0) const { return values[field][sub]; }
};

// "1;5:3" puts 1 in field 0, 5 in field 1 and 3 in sub 1 of field 1. A fifth field, a fourth
// sub-number or any other character refuses the whole text.
std::optional<Params> parse_params(std::string_view text) {
  Params params;
  std::size_t field = 0, sub = 0;
  for (const char ch : text) {
    if (ch == ';') {
      if (++field >= Params::kFields) return std::nullopt;
      sub = 0;
    } else if (ch == ':') {
      if (++sub >= Params::kSubs) return std::nullopt;
    } else if (ch >= '0' && ch <= '9') {
      std::uint32_t v = params.values[field][sub].value_or(0);
      // Past 100,000,000 further digits are ignored, so the largest value is 1,000,000,009 and the
      // 32-bit number cannot overflow.
      v = v > 100'000'000 ? v : v * 10 + static_cast<std::uint32_t>(ch - '0');
      params.values[field][sub] = v;
    } else {
      return std::nullopt;
    }
  }
  return params;
}

// Applies the modifier field (1 + bits) and event type of a CSI sequence.
KeyEvent with_modifiers(KeyEvent event, const Params& p) {
  const std::uint32_t encoded = p.get(1).value_or(1);
  const std::uint32_t bits = encoded > 0 ? encoded - 1 : 0;
  if (bits & 1) event.modifiers |= KeyModifiers::Shift;
  if (bits & 2) event.modifiers |= KeyModifiers::Alt;
  if (bits & 4) event.modifiers |= KeyModifiers::Control;
  if (bits & 8) event.modifiers |= KeyModifiers::Super;
  if (bits & 16) event.modifiers |= KeyModifiers::Hyper;
  if (bits & 32) event.modifiers |= KeyModifiers::Meta;
  // The lock keys are a state of the keyboard and go into event.state, so they do not disturb a
  // comparison of modifiers.
  if (bits & 64) event.state |= KeyEventState::CapsLock;
  if (bits & 128) event.state |= KeyEventState::NumLock;
  // The event type is the second number of the modifier field: "1;1:3" is a release. An absent or
  // unknown type counts as a press.
  switch (p.get(1, 1).value_or(1)) {
    case 2: event.kind = KeyEventKind::Repeat; break;
    case 3: event.kind = KeyEventKind::Release; break;
    default: event.kind = KeyEventKind::Press; break;
  }
  return event;
}

// Key codes of the keyboard-enhancement protocol's private-use range.
std::optional<KeyEvent> functional_key(std::uint32_t code) {
  constexpr KeyEventState kKeypad = KeyEventState::Keypad;
  auto keypad = [&](KeyCode c) { return KeyEvent{c, KeyModifiers::None, KeyEventKind::Press, kKeypad}; };
  switch (code) {
    case 57358: return key(KeyCodeKind::CapsLock);
    case 57359: return key(KeyCodeKind::ScrollLock);
    case 57360: return key(KeyCodeKind::NumLock);
    case 57361: return key(KeyCodeKind::PrintScreen);
    case 57362: return key(KeyCodeKind::Pause);
    case 57363: return key(KeyCodeKind::Menu);
    default: break;
  }
  // 57376 gives F13 and 57398 gives F35.
  if (code >= 57376 && code <= 57398) return key(KeyCode::function(static_cast<std::uint8_t>(13 + code - 57376)));
  if (code >= 57399 && code <= 57408) return keypad(KeyCode::character(U'0' + (code - 57399)));
  // The 0 marks the place of keypad Enter (57414), which is a key and not a character.
  constexpr std::array<char32_t, 8> kKeypadChars{U'.', U'/', U'*', U'-', U'+', 0, U'=', U','};
  if (code >= 57409 && code <= 57416) {
    const char32_t c = kKeypadChars[code - 57409];
    return keypad(c ? KeyCode::character(c) : KeyCode::of(KeyCodeKind::Enter));
  }
  constexpr std::array<KeyCodeKind, 11> kKeypadKeys{
      KeyCodeKind::Left, KeyCodeKind::Right, KeyCodeKind::Up, KeyCodeKind::Down, KeyCodeKind::PageUp,
      KeyCodeKind::PageDown, KeyCodeKind::Home, KeyCodeKind::End, KeyCodeKind::Insert, KeyCodeKind::Delete,
      KeyCodeKind::KeypadBegin};
  if (code >= 57417 && code <= 57427) return keypad(KeyCode::of(kKeypadKeys[code - 57417]));
  // The offset is cast straight to the enum, here and in the next line, so the enumerators must
  // follow the protocol's order from 0. Reordering them would silently change the keys.
  if (code >= 57428 && code <= 57440) return key(KeyCode::media(static_cast<MediaKey>(code - 57428)));
  if (code >= 57441 && code <= 57454) return key(KeyCode::modifier(static_cast<ModifierKey>(code - 57441)));
  return std::nullopt;
}

// Builds the key from the first number, then applies modifiers, then Shift rules, since the last
// two steps depend on the modifiers. "97;2" is "a" with Shift and comes out as "A". Alternate
// codes given after a colon are not used.
std::optional<KeyEvent> csi_u_key(const Params& p) {
  const auto code = p.get(0);
  if (!code) return std::nullopt;
  std::optional<KeyEvent> base;
  switch (*code) {
    case 9: base = key(KeyCodeKind::Tab); break;
    case 13: base = key(KeyCodeKind::Enter); break;
    case 27: base = key(KeyCodeKind::Esc); break;
    case 127:
    case 8: base = key(KeyCodeKind::Backspace); break;
    default:
      // Private-use codes go to the table; other codes must be real characters, so surrogates and
      // the controls 0x7F to 0x9F give no event.
      if (*code >= 57344 && *code <= 63743) {
        base = functional_key(*code);
      } else if (*code >= 0x20 && *code <= 0x10FFFF && !(*code >= 0xD800 && *code <= 0xDFFF) &&
                 !(*code >= 0x7F && *code <= 0x9F)) {
        base = key(KeyCode::character(*code));
      }
  }
  if (!base) return std::nullopt;
  KeyEvent event = with_modifiers(*base, p);
  // Matches what parse gives for the older CSI Z form, so Shift+Tab is one key to the caller.
  if (event.code.kind() == KeyCodeKind::Tab && has(event.modifiers, KeyModifiers::Shift)) {
    event.code = KeyCode::of(KeyCodeKind::BackTab);
  }
  return normalise_shift(event);
}

// The function keys' numbers skip 16 and 22, so the offset grows after each gap: 15 - 10 is F5, 17
// - 11 is F6 and 23 - 12 is F11.
std::optional<KeyEvent> tilde_key(const Params& p) {
  const auto number = p.get(0);
  if (!number) return std::nullopt;
  std::optional<KeyCode> code;
  switch (*number) {
    case 1: case 7: code = KeyCode::of(KeyCodeKind::Home); break;
    case 2: code = KeyCode::of(KeyCodeKind::Insert); break;
    case 3: code = KeyCode::of(KeyCodeKind::Delete); break;
    case 4: case 8: code = KeyCode::of(KeyCodeKind::End); break;
    case 5: code = KeyCode::of(KeyCodeKind::PageUp); break;
    case 6: code = KeyCode::of(KeyCodeKind::PageDown); break;
    case 11: case 12: case 13: case 14: case 15:
      code = KeyCode::function(static_cast<std::uint8_t>(*number - 10));
      break;
    case 17: case 18: case 19: case 20: case 21:
      code = KeyCode::function(static_cast<std::uint8_t>(*number - 11));
      break;
    case 23: case 24:
      code = KeyCode::function(static_cast<std::uint8_t>(*number - 12));
      break;
    default: return std::nullopt;
  }
  return with_modifiers(key(*code), p);
}

// Serves both CSI and SS3 sequences; parse_ss3 leaves out "E".
std::optional<KeyCode> letter_key(char final) {
  switch (final) {
    case 'A': return KeyCode::of(KeyCodeKind::Up);
    case 'B': return KeyCode::of(KeyCodeKind::Down);
    case 'C': return KeyCode::of(KeyCodeKind::Right);
    case 'D': return KeyCode::of(KeyCodeKind::Left);
    case 'E': return KeyCode::of(KeyCodeKind::KeypadBegin);
    case 'F': return KeyCode::of(KeyCodeKind::End);
    case 'H': return KeyCode::of(KeyCodeKind::Home);
    case 'P': return KeyCode::function(1);
    case 'Q': return KeyCode::function(2);
    case 'R': return KeyCode::function(3);
    case 'S': return KeyCode::function(4);
    default: return std::nullopt;
  }
}

// No item means the sequence was well formed but is not reported; its bytes are still consumed.
// Replies marked "?" are handled first because parse_params refuses that character. "?1" with
// final "u" reports flags 1, and "?" alone reports 0.
std::optional<Decoded> csi_item(std::string_view params_text, char final) {
  if (!params_text.empty() && params_text[0] == '?') {
    if (final == 'c') return DeviceAttributesReply{};
    if (final != 'u') return std::nullopt;
    const auto p = parse_params(params_text.substr(1));
    if (!p) return std::nullopt;
    return KeyboardFlagsReply{p->get(0).value_or(0)};
  }
  const auto p = parse_params(params_text);
  if (!p) return std::nullopt;  // private markers (mouse reports, ...) and intermediates
  if (final == 'u') {
    if (auto k = csi_u_key(*p)) return *k;
    return std::nullopt;
  }
  if (final == '~') {
    if (auto k = tilde_key(*p)) return *k;
    return std::nullopt;
  }
  // Shift is preset because the sequence may come without a modifier field.
  if (final == 'Z') return with_modifiers(key(KeyCodeKind::BackTab, KeyModifiers::Shift), *p);
  // Focus reports carry no parameters, so one with parameters is not taken for a focus change.
  if (params_text.empty() && final == 'I') return FocusEvent{true};
  if (params_text.empty() && final == 'O') return FocusEvent{false};
  if (const auto code = letter_key(final)) return with_modifiers(key(*code), *p);
  return std::nullopt;
}

// Expects ESC and "[" in front and looks for the final byte after them. In ESC "[1;5C" it stands
// at index 5, so the parameters are "1;5", 6 bytes are consumed and the key is Ctrl+Right.
Parsed parse_csi(std::string_view s) {
  std::size_t i = 2;
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b <= 0x3F) continue;  // parameter and intermediate bytes
    if (b >= 0x40 && b <= 0x7E) break;     // the final byte
    return invalid(i);  // broken off: drop it and read this byte afresh
  }
  if (i == s.size()) return incomplete();
  return complete(i + 1, csi_item(s.substr(2, i - 2), s[i]));
}

Parsed parse_ss3(std::string_view s) {
  if (s.size() < 3) return incomplete();
  const auto b = static_cast<unsigned char>(s[2]);
  // Drops ESC and "O" but leaves the control byte, which may be the ESC of the next sequence.
  if (b < 0x20 || b == 0x7F) return invalid(2);
  if (const auto code = letter_key(s[2]); code && s[2] != 'E') return complete(3, key(*code));
  return invalid(3);
}

// Needs at least one byte. What follows an ESC decides the branch; a lone ESC could be the key or
// the start of a sequence, so it waits for more bytes or for expire.
Parsed parse(std::string_view s) {
  if (s[0] != kEsc) return parse_plain(s);
  if (s.size() == 1) return incomplete();
  if (s[1] == '[') return parse_csi(s);
  if (s[1] == 'O') return parse_ss3(s);
  // The first ESC is taken as the key and the second stays, as it may begin a sequence of its own.
  if (s[1] == kEsc) return complete(1, key(KeyCodeKind::Esc));
  // ESC before an ordinary key means Alt: ESC "x" consumes 2 bytes and gives Alt+x.
  Parsed inner = parse_plain(s.substr(1));
  if (inner.status == Status::Incomplete) return inner;
  if (inner.status == Status::Invalid) return invalid(1 + inner.consumed);
  // A Complete result of parse_plain carries a KeyEvent in every case, so neither access can fail.
  auto event = std::get<KeyEvent>(*inner.item);
  event.modifiers |= KeyModifiers::Alt;
  return complete(1 + inner.consumed, event);
}

}  // namespace

// Drops the rest of an overlong CSI sequence up to and including its final byte. If the bytes run
// out first, discarding_ stays set and the next feed goes on skipping.
std::string_view InputDecoder::skip_discarded(std::string_view bytes) {
  while (discarding_ && !bytes.empty()) {
    const auto b = static_cast<unsigned char>(bytes[0]);
    if (b >= 0x20 && b <= 0x3F) {
      bytes.remove_prefix(1);
    } else if (b >= 0x40 && b <= 0x7E) {
      bytes.remove_prefix(1);
      discarding_ = false;
    } else {
      discarding_ = false;  // the sequence broke off; this byte starts afresh
    }
  }
  return bytes;
}

// Skipping comes first, so the tail of a dropped sequence is not read as typed text. The deadline
// starts anew with each feed that leaves something pending.
void InputDecoder::feed(std::string_view bytes, TimePoint now) {
  bytes = skip_discarded(bytes);
  pending_.append(bytes);
  decode_pending();
  deadline_ = pending_.empty() ? std::nullopt : std::optional(now + kQuietPeriod);
}

void InputDecoder::decode_pending() {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const Parsed parsed = parse(rest);
    if (parsed.status == Status::Incomplete) {
      // Caps what an endless sequence can hold in pending_. Only a CSI sequence has an end that
      // can be recognised later, so only that one sets discarding_.
      if (rest.size() > kMaxSequenceBytes) {
        discarding_ = rest.size() > 1 && rest[0] == kEsc && rest[1] == '[';
        rest = {};
      }
      break;
    }
    if (parsed.item) decoded_.push_back(*parsed.item);
    rest.remove_prefix(parsed.consumed);
  }
  // rest is a view into pending_, so the string is changed only after the last use of its bytes;
  // with 10 pending and 3 left, the first 7 go.
  pending_.erase(0, pending_.size() - rest.size());
}

// Does nothing before the deadline. Afterwards the three prefixes that are also keys become Esc,
// Alt+[ and Alt+Shift+O, the last with Shift as for other upper-case letters. Any other unfinished
// rest is dropped without an event.
void InputDecoder::expire(TimePoint now) {
  if (!deadline_ || now < *deadline_) return;
  if (pending_ == "\x1b") {
    decoded_.push_back(key(KeyCodeKind::Esc));
  } else if (pending_ == "\x1b[") {
    decoded_.push_back(key(KeyCode::character(U'['), KeyModifiers::Alt));
  } else if (pending_ == "\x1bO") {
    decoded_.push_back(key(KeyCode::character(U'O'), KeyModifiers::Alt | KeyModifiers::Shift));
  }
  pending_.clear();
  deadline_.reset();
}

// Returns the oldest item first, copied out before the queue lets go of it, or none when nothing
// is waiting.
std::optional<Decoded> InputDecoder::pop() {
  if (decoded_.empty()) return std::nullopt;
  Decoded item = decoded_.front();
  decoded_.pop_front();
  return item;
}

}  // namespace term
