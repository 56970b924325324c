// format/: pure code over byte buffers (SZDD, the packed-file store, the patch
// format, INI text, the resource archive, the byte sum, the fingerprint, the
// journal's lines, little-endian numbers). No operating system, no
// UpdateState.
//
// How a format function reports: by its return value only. It shows no
// message, writes no global and never aborts, whatever the bytes hold.
//   - a yes/no question (parse, check, find) returns bool: true when the input
//     holds what was asked; on false its outputs are not to be used;
//   - a step with more than two outcomes returns an enum named for the step
//     (StoreStep, PatchStatus), 0 for success where the caller maps it onto
//     an integer code;
//   - a transform returns what it made (bytes written, a new buffer).
// Every length and offset is checked against the buffer before it is read
// (format/little_endian.h); damage is an ordinary result, not an error path.
// Turning a result into a message or a code is the caller's job, one layer up.
#pragma once
