/*
 * Keeps one optional host folder per drive letter in a single table that the whole process shares.
 */
#include "dosfile/drive_map.h"

#include <array>
#include <optional>

namespace dosfile {
namespace {

std::array<std::optional<std::string>, 26>& Drives() {
  static std::array<std::optional<std::string>, 26> drives;
  return drives;
}

// Takes letters only, in either case: 'C' and 'c' both give 2.
std::size_t Slot(char letter) {
  return static_cast<std::size_t>(
      (letter >= 'a' ? letter - 'a' : letter - 'A'));
}

}  // namespace

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void SetDriveFolder(char letter, std::string_view folder) {
  if (IsDriveLetter(letter)) Drives()[Slot(letter)] = std::string(folder);
}

void ClearDriveFolders() {
  for (auto& drive : Drives()) drive.reset();
}

const std::string* DriveFolder(char letter) {
  if (!IsDriveLetter(letter)) return nullptr;
  const auto& drive = Drives()[Slot(letter)];
  // Points into the table, so it holds only until this letter is set again or the folders are
  // cleared.
  return drive ? &*drive : nullptr;
}

}  // namespace dosfile
