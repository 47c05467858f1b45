#ifndef KORVANTE_DOSFILE_DOS_NAME_H_
#define KORVANTE_DOSFILE_DOS_NAME_H_

// What separates the components of a DOS name, for the resolver and for the
// layers above that split names: they must agree on where a folder ends, or
// a temporary copy lands outside its file's folder.

namespace dosfile {

// DOS takes both.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_DOS_NAME_H_
