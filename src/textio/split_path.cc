#include "textio/split_path.h"

#include <cstddef>
#include <utility>

#include "dosfile/dos_name.h"
#include "textio/text.h"

namespace textio {
namespace {

using dosfile::IsSeparator;

// FindLastAndCount for the two separators at once.
void FindLastSeparator(std::string_view path, int& lastPos, int& count) {
  lastPos = 0;
  count = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    lastPos = static_cast<int>(i) + 1;
    ++count;
  }
}

}  // namespace

void SplitPath(std::string& path, std::string& dirPart, std::string& baseName,
               std::string& extension, int normalise) {
  // Built on copies and handed over at the end, so a throw from the join
  // below leaves the caller's variables as they were.
  std::string upper = SplitPathForm(path);
  std::string dir;
  std::string base;
  std::string ext;
  const int length = static_cast<int>(upper.size());
  if (length > 0) {
    int last_slash = 0;
    int slash_count = 0;
    FindLastSeparator(upper, last_slash, slash_count);
    int name_start = 1;
    if (last_slash >= 1) {
      dir = LeftPart(upper, last_slash - 1);
      name_start = last_slash + 1;
      // A lone separator is the root and has to stay (as "\", the one the
      // split adds); otherwise it only separates.
      if (slash_count == 1) dir = Join(dir, "\\");
    } else if (MidPart(upper, 2, 1) == ":") {
      dir = LeftPart(upper, 1);
      name_start = 3;
    }
    // The first "." of the whole path decides, even inside a directory name.
    const int dot = FindText(Join(upper, "."), ".");
    if (length > dot) ext = MidPart(upper, dot + 1, 3);
    if (length >= name_start && name_start <= dot) {
      base = MidPart(upper, name_start, dot - name_start);
    }
    if (normalise == -1) {
      if (dir.size() == 1 && !IsSeparator(dir[0])) dir = Join(dir, ":");
      if (dir.find_first_of("\\/") != std::string::npos &&
          !IsSeparator(dir.back())) {
        dir = Join(dir, "\\");
      }
      if (!ext.empty()) ext = Join(".", ext);
    }
  }
  path = std::move(upper);
  dirPart = std::move(dir);
  baseName = std::move(base);
  extension = std::move(ext);
}

std::string SplitPathForm(std::string_view path) {
  std::string form = UpperCase(path);
  std::size_t keep = form.size();
  while (keep > 0 && IsSeparator(form[keep - 1])) --keep;
  form.resize(keep);
  return form;
}

void FindLastAndCount(std::string_view text, std::string_view pattern,
                      int& lastPos, int& count) {
  int last = FindText(text, pattern);
  int found = last > 0 ? 1 : 0;
  // Restarting one byte after each match counts overlapping ones too.
  while (last > 0) {
    const int next = FindText(last + 1, text, pattern);
    if (next == 0) break;
    ++found;
    last = next;
  }
  lastPos = last;
  count = found;
}

void TrimBlanks(std::string& text) {
  if (FindText(text, " ") == 0) return;
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  StripTrailing(text, " ");
}

void StripTrailing(std::string& text, std::string_view ch) {
  if (text.empty() || RightPart(text, 1) != ch) return;
  auto keep = text.size() - 1;
  while (keep > 0 && text[keep - 1] == ch.front()) --keep;
  text = LeftPart(text, static_cast<int>(keep));
}

}  // namespace textio
