#pragma once
// The JSON layer that every file format of the program is built on (settings,
// session, projects, library records, stars, sign-in). The formats were
// designed with Rust's serde/serde_json, so this layer keeps serde's rules
// and messages on both sides:
//
//   json/document.hpp  parse(): strict parsing into an ordered value tree
//                      that remembers positions
//   json/node.hpp      Node: a value with its path, for error messages
//   json/read.hpp      read<T>, from_text<T>, Record: typed reading
//   json/write.hpp     Writer, to_pretty, to_compact: serde_json's layout
//   json/variant.hpp   enums as "Name" or {"Name": payload}
//   json/number_format.hpp  the shortest float forms ("0.1", "1.0", "1e20")
//
// A record type gets its codec from two functions in its own namespace, found
// by argument-dependent lookup; containers, optionals and other records then
// compose with it. The example that new formats copy:
//
//   struct SavedPad {
//     std::optional<std::filesystem::path> path;
//     std::optional<std::string> name;
//     float gain = 1.0f;
//   };
//
//   core::Result<SavedPad> read_json(const json::Node& node, json::Tag<SavedPad>) {
//     SavedPad pad;                             // defaults for absent fields
//     json::Record record(node, "struct SavedPad");
//     record.required("path", pad.path)         // Option: absent or null is none
//           .required("name", pad.name)
//           .optional("gain", pad.gain);        // absent: keeps 1.0
//     return record.finish(std::move(pad));
//   }
//
//   void write_json(json::Writer& out, const SavedPad& pad) {
//     out.begin_object();
//     out.field("path", pad.path);              // null when none
//     out.field("name", pad.name);
//     out.key("gain").f32(pad.gain, 1.0f);      // not finite: writes the default
//     out.end_object();
//   }
//
//   core::Result<SavedPad> read_back = json::from_text<SavedPad>(text);
//   core::Result<std::string> text = json::to_pretty(pad);   // no final line feed
//
// What the reader rejects, each with the whole document: a syntax error, text
// that is not UTF-8, anything after the value, a field that occurs twice in a
// record ("duplicate field `path`"), a required field that is absent
// ("missing field `path`"), a value of the wrong form ("invalid type: string
// \"a\", expected u32"), an integer out of its width ("invalid value: integer
// `256`, expected u8"), an unknown enum name ("unknown variant `X`, expected
// `A` or `B`"). Unknown keys are skipped. Every message ends with the line and
// column and, below the root, the path: "... at line 3 column 14
// (pads[2].name)".
//
// All of it is pure and thread-agnostic: a parsed document is immutable, a
// Writer belongs to whoever made it.

#include "json/document.hpp"       // IWYU pragma: export
#include "json/node.hpp"           // IWYU pragma: export
#include "json/number_format.hpp"  // IWYU pragma: export
#include "json/read.hpp"           // IWYU pragma: export
#include "json/variant.hpp"        // IWYU pragma: export
#include "json/write.hpp"          // IWYU pragma: export
