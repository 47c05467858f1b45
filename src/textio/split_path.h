#ifndef KORVANTE_TEXTIO_SPLIT_PATH_H_
#define KORVANTE_TEXTIO_SPLIT_PATH_H_

// The path split that names the temporary and work files, and the small
// helpers it and the count stamping use. "\" and "/" both separate, as for
// the file services; separators in the path stay as written, and one the
// split adds is "\".

#include <string>
#include <string_view>

namespace textio {

// Upper-cases `path` and strips its trailing separators in place, then sets
// `dirPart`, `baseName` and `extension` ("" for an absent piece).
// `normalise` -1 gives the normalising form (dirPart ends in a separator or
// is "X:", extension starts with "."); any other value the raw form.
// Throws RunError only for a path of 32767 bytes.
void SplitPath(std::string& path, std::string& dirPart, std::string& baseName,
               std::string& extension, int normalise);

// `path` as SplitPath leaves it: upper-cased, its trailing separators
// stripped.
std::string SplitPathForm(std::string_view path);

// Position of the last occurrence of `pattern` in `text` (0 if none) and the
// number of occurrences, overlapping ones included.
void FindLastAndCount(std::string_view text, std::string_view pattern,
                      int& lastPos, int& count);

// Removes the blanks (0x20) at both ends of `text`, in place.
void TrimBlanks(std::string& text);

// Removes every copy of the one-byte `ch` at the end of `text`, in place; a
// longer `ch` changes nothing.
void StripTrailing(std::string& text, std::string_view ch);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_SPLIT_PATH_H_
