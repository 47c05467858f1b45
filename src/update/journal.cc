/*
 * Keeps the record that lets a later run settle one that stopped among its renames. FormatJournal
 * writes the names and identities of each file in the chain and closes them with a digest;
 * ParseJournal reads them back and tells a journal cut short from a damaged one. SettleStoppedRun
 * takes the journal, compares what each name holds now with the recorded identities, and either
 * finishes the renames or puts the old files back. Its checks run for the whole chain before the
 * first rename, and the journal is removed last, so a settling that stops halfway can be repeated.
 */
#include "update/journal.h"

#include <cstdint>
#include <string>
#include <vector>

#include "dosfile/dos_error.h"
#include "dosfile/history_file.h"
#include "dosfile/journal_file.h"
#include "dosfile/resolved_name.h"
#include "textio/run_error.h"
#include "textio/sha256.h"
#include "textio/split_path.h"
#include "update/run_history.h"
#include "update/work_list.h"

namespace update {
namespace {

using textio::Fail;
using textio::FailWith;

constexpr char kFirstLine[] = "KORVANTE JOURNAL 1";
constexpr std::string_view kCrLf = "\r\n";

// Fields are parted by blanks and lines by CR LF, so a name must not carry those bytes as they
// are: "A B%" becomes "A%20B%25". Escaping the percent sign itself is what lets Unescaped undo
// this without doubt.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescaped(std::string_view field, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (field[i] != '%') {
      text += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    text += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Two blanks in a row or one at the end give an empty field, which FormatJournal relies on when
// there is no history: "HISTORY" and two blanks read as three fields, the last two empty.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank - start));
    if (blank == std::string_view::npos) return fields;
    start = blank + 1;
  }
}

bool Number(std::string_view field, std::int64_t& value) {
  if (field.empty() || field.size() > 19) return false;
  std::uint64_t sum = 0;
  bool negative = false;
  std::size_t i = 0;
  if (field[0] == '-') {
    negative = true;
    i = 1;
    if (field.size() == 1) return false;
  }
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    sum = sum * 10 + static_cast<std::uint64_t>(field[i] - '0');
  }
  value = negative ? -static_cast<std::int64_t>(sum)
                   : static_cast<std::int64_t>(sum);
  return true;
}

bool UnsignedNumber(std::string_view field, std::uint64_t& value) {
  if (field.empty() || field.size() > 20) return false;
  value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

std::string IdentityFields(const dosfile::FileIdentity& identity) {
  return std::to_string(identity.device) + " " +
         std::to_string(identity.inode) + " " + std::to_string(identity.size) +
         " " + std::to_string(identity.write_ns);
}

// Reads fields `at` to `at` + 3 in the order IdentityFields writes them; ParseFileLine's count of
// 13 keeps the index in range.
bool ParseIdentity(const std::vector<std::string_view>& fields, std::size_t at,
                   dosfile::FileIdentity& identity) {
  return UnsignedNumber(fields[at], identity.device) &&
         UnsignedNumber(fields[at + 1], identity.inode) &&
         Number(fields[at + 2], identity.size) &&
         Number(fields[at + 3], identity.write_ns);
}

// FILE input temp backup linked, then the old file's and the updated
// copy's device, inode, size and write time.
bool ParseFileLine(std::string_view line, JournalFile& file) {
  const std::vector<std::string_view> fields = Fields(line);
  // One keyword, three names, the flag and two identities of four numbers make 13, with the
  // identities starting at 5 and 9.
  if (fields.size() != 13 || fields[0] != "FILE") return false;
  if (fields[4] != "0" && fields[4] != "1") return false;
  file.linked = fields[4] == "1";
  return Unescaped(fields[1], file.input) && !file.input.empty() &&
         Unescaped(fields[2], file.temp) && !file.temp.empty() &&
         Unescaped(fields[3], file.backup) && !file.backup.empty() &&
         ParseIdentity(fields, 5, file.old_file) &&
         ParseIdentity(fields, 9, file.updated);
}

// Device, inode, size and write time: what a rename or a link leaves as
// it was (the status time it moves).
bool SameContent(const dosfile::FileIdentity& a,
                 const dosfile::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.write_ns == b.write_ns;
}

// Holds even when the file has been written to since, as the inode stays; SameContent then fails.
// SettleStoppedRun uses the pair to tell which file a name holds from whether it was altered.
bool SameFile(const dosfile::FileIdentity& a, const dosfile::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

struct Look {
  bool exists = false;
  bool is_link = false;
  dosfile::FileIdentity identity;
};

// The caller keeps the address of what is returned, so the resolved names must not be forgotten
// until the settling is over. Errors end the run before any file is touched, as SettleStoppedRun
// resolves names only while it is still looking.
const dosfile::ResolvedName& ResolveNamed(std::string_view journal,
                                          std::string_view name,
                                          dosfile::LastLink last) {
  const dosfile::ResolvedName* resolved = nullptr;
  std::string link_owner;
  const int error = dosfile::ResolveRunName(name, last, resolved, link_owner);
  if (error == dosfile::kLinkNotFollowed) {
    Fail("journal", journal,
         std::string(name) + " is a symbolic link of " + link_owner +
             " in a folder others can write: not followed; the journal "
             "kept, nothing changed");
  }
  if (error != 0) {
    FailWith("journal", journal, error,
             "looking up " + std::string(name) +
                 "; the journal kept, nothing changed");
  }
  return *resolved;
}

Look LookAt(std::string_view journal, const dosfile::ResolvedName& name,
            std::string_view shown) {
  Look look;
  const int error =
      dosfile::IdentityNow(name, look.identity, look.exists, look.is_link);
  if (error != 0) {
    FailWith("journal", journal, error,
             "looking at " + std::string(shown) +
                 "; the journal kept, nothing changed");
  }
  return look;
}

// One file of a stopped run's chain as it is now.
struct FileNow {
  const JournalFile* file = nullptr;
  const dosfile::ResolvedName* input = nullptr;
  const dosfile::ResolvedName* temp = nullptr;
  const dosfile::ResolvedName* backup = nullptr;
  bool replaced = false;    // the name holds the updated copy
  bool untouched = false;   // and what it holds is as the journal has it
  bool copy_ready = false;  // not replaced: the updated copy waits, whole
  bool has_backup = false;  // the backup name holds the old file
  // Also unwritten since the journal: finishing deletes the old file, so it may go only if this
  // holds.
  bool backup_untouched = false;
};

void FlushFolders(const std::vector<FileNow>& files) {
  for (const FileNow& now : files) {
    std::string folder;
    std::string reason;
    // Failures are passed over: the settling goes on whether or not the folder could be flushed.
    static_cast<void>(dosfile::FlushFolderAt(*now.input, folder, reason));
  }
}

bool HistoryHas(const std::string& history_name, const std::string& line) {
  std::string bytes;
  // A history that cannot be read counts as lacking the line, so the caller tries to append it.
  if (dosfile::ReadHistory(history_name, bytes) != 0) return false;
  const std::string whole = line + std::string(kCrLf);
  // The line must begin the file or follow an LF: "B" is not found in "AB" and CR LF.
  if (bytes.rfind(whole, 0) == 0) return true;
  return bytes.find("\n" + whole) != std::string::npos;
}

}  // namespace

std::string JournalName(std::string_view first_file) {
  return DollarName(first_file, ".$$J");
}

std::string FormatJournal(const Journal& journal) {
  std::string text = std::string(kFirstLine) + std::string(kCrLf);
  text += "HISTORY " + Escaped(journal.history_file) + " " +
          Escaped(journal.history) + std::string(kCrLf);
  for (const JournalFile& file : journal.files) {
    text += "FILE " + Escaped(file.input) + " " + Escaped(file.temp) + " " +
            Escaped(file.backup) + " " + (file.linked ? "1" : "0") + " " +
            IdentityFields(file.old_file) + " " + IdentityFields(file.updated) +
            std::string(kCrLf);
  }
  // The digest covers every byte written so far, so the END line has to be added after it. That
  // line also marks the journal as whole, which is why it comes last.
  textio::Sha256 digest;
  digest.Add(text);
  text += "END " + std::to_string(journal.files.size()) + " " +
          digest.HexDigest() + std::string(kCrLf);
  return text;
}

// A whole line that does not fit the format makes the journal kBad, one that merely stops early is
// kCut, and kWhole needs an END line whose count and digest match. After kCut or kBad `journal`
// may hold part of the files.
JournalRead ParseJournal(std::string_view bytes, Journal& journal,
                         std::string& reason) {
  journal = {};
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end = bytes.find(kCrLf); end != std::string_view::npos;
       end = bytes.find(kCrLf, start)) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + kCrLf.size();
  }
  std::string_view tail = bytes.substr(start);
  // A write cut between a line's CR and its LF.
  if (!tail.empty() && tail.back() == '\r') tail.remove_suffix(1);
  // What a write cut short leaves is the start of a journal: a part of a
  // line at the end is no damage.
  const auto bad = [&](std::string why) {
    reason = std::move(why);
    return JournalRead::kBad;
  };
  if (lines.empty()) {
    // An empty file passes too, as do the first letters of kFirstLine: both are what a cut write
    // leaves.
    if (std::string_view(kFirstLine).rfind(tail, 0) == 0) {
      return JournalRead::kCut;
    }
    return bad("not a journal of korvante");
  }
  if (lines[0] != kFirstLine) return bad("not a journal of korvante");
  bool ended = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string number = "line " + std::to_string(i + 1);
    if (ended) return bad(number + " follows its END line");
    if (i == 1) {
      const std::vector<std::string_view> fields = Fields(line);
      // Both history fields are empty or neither is: a line to record needs a file to go into.
      if (fields.size() != 3 || fields[0] != "HISTORY" ||
          !Unescaped(fields[1], journal.history_file) ||
          !Unescaped(fields[2], journal.history) ||
          journal.history_file.empty() != journal.history.empty()) {
        return bad(number + " is not its HISTORY line");
      }
      continue;
    }
    if (line.rfind("END ", 0) == 0) {
      const std::vector<std::string_view> fields = Fields(line);
      std::uint64_t count = 0;
      if (fields.size() != 3 || !UnsignedNumber(fields[1], count) ||
          count != journal.files.size() || journal.files.empty()) {
        return bad(number + ": its END line does not count its files");
      }
      // Every byte before the END line, so that damage that still reads
      // as a journal is found.
      textio::Sha256 digest;
      // `line` is a view into `bytes`, so the difference of their addresses is the line's offset.
      digest.Add(bytes.substr(
          0, static_cast<std::size_t>(line.data() - bytes.data())));
      if (digest.HexDigest() != fields[2]) {
        return bad(number + ": its digest does not match what it follows");
      }
      ended = true;
      continue;
    }
    JournalFile file;
    if (!ParseFileLine(line, file)) return bad(number + " is damaged");
    journal.files.push_back(std::move(file));
  }
  // Without its END line the journal was not completed; SettleStoppedRun takes that to mean no
  // rename had begun.
  if (!ended) return JournalRead::kCut;
  if (!tail.empty()) return bad("text follows its END line");
  return JournalRead::kWhole;
}

// Returns an empty string when no journal is found, else a message on what was done or, in a dry
// run, would be done. A failure after the journal is taken throws through Done, which drops the
// lock.
std::string SettleStoppedRun(const RunConfig& config) {
  const std::string name = JournalName(textio::SplitPathForm(config.InputFile));
  bool found = false;
  std::string bytes;
  const int error = dosfile::TakeStoppedJournal(name, found, bytes);
  if (error == dosfile::kLockViolation) {
    Fail("lock", name, "in use by another korvante run");
  }
  if (error != 0) {
    FailWith("journal", name, error, "the journal kept, nothing changed");
  }
  if (!found) return {};
  // Whatever ends this, the lock goes with it; the names resolved here are
  // looked up afresh by the run.
  struct Done {
    ~Done() {
      dosfile::DropStoppedJournal();
      dosfile::ForgetResolvedNames();
    }
  } done;
  const std::string would = config.dry_run ? "would " : "";
  Journal journal;
  std::string reason;
  const JournalRead read = ParseJournal(bytes, journal, reason);
  if (read == JournalRead::kBad) {
    Fail("journal", name, reason + "; the journal kept, nothing changed");
  }
  if (read == JournalRead::kCut) {
    if (!config.dry_run) {
      const int removed = dosfile::RemoveStoppedJournal();
      if (removed != 0) FailWith("remove", name, removed);
    }
    return name +
           ": a run stopped before its renames; the board is as it was; " +
           (config.dry_run ? "a run would remove its files"
                           : "its files removed");
  }

  std::vector<FileNow> files;
  for (const JournalFile& file : journal.files) {
    FileNow now;
    now.file = &file;
    // The directory file's own name may be a link and is followed; for the temporary copy and the
    // backup a link is examined as itself, so one put in their place is not taken for the file.
    now.input = &ResolveNamed(name, file.input, dosfile::LastLink::kFollow);
    now.temp = &ResolveNamed(name, file.temp, dosfile::LastLink::kKeep);
    now.backup = &ResolveNamed(name, file.backup, dosfile::LastLink::kKeep);
    const Look input = LookAt(name, *now.input, file.input);
    if (!input.exists) {
      Fail("journal", name,
           file.input +
               ", which it names, is gone; the journal kept, nothing "
               "changed");
    }
    // If this is still a link, both flags stay false and the file is reported as changed.
    if (!input.is_link) {
      // A rename keeps the inode, so the inode under the name tells which side of its rename the
      // file is on. With old inode 10 and copy inode 20 on one device, finding 20 means replaced,
      // and `untouched` is then judged against the copy's size and write time; finding anything
      // else judges it against the old file.
      now.replaced = SameFile(input.identity, file.updated);
      now.untouched = SameContent(input.identity,
                                  now.replaced ? file.updated : file.old_file);
    }
    if (!now.replaced) {
      const Look temp = LookAt(name, *now.temp, file.temp);
      now.copy_ready = temp.exists && !temp.is_link &&
                       SameContent(temp.identity, file.updated);
    }
    if (file.linked) {
      const Look backup = LookAt(name, *now.backup, file.backup);
      now.has_backup = backup.exists && !backup.is_link &&
                       SameFile(backup.identity, file.old_file);
      now.backup_untouched =
          now.has_backup && SameContent(backup.identity, file.old_file);
    }
    files.push_back(now);
  }

  bool can_finish = true;
  std::vector<std::string> changed;
  for (const FileNow& now : files) {
    // A replaced file is ready even when written to since, because finishing does not rename over
    // it again.
    const bool ready = now.replaced || (now.untouched && now.copy_ready);
    // Finishing deletes the backup, so one that was written to since would take those changes with
    // it; it sends the whole chain to the put-back path.
    const bool old_kept = !now.has_backup || now.backup_untouched;
    if (!ready || !old_kept) can_finish = false;
    if (!now.replaced && !now.untouched) {
      changed.push_back(now.file->input + " changed since");
    }
    if (now.replaced && now.has_backup && !now.backup_untouched) {
      changed.push_back("the old " + now.file->input +
                        " written to since its rename");
    }
    if (!now.replaced && now.untouched && !now.copy_ready) {
      changed.push_back(now.file->temp + ", its updated copy, gone or changed");
    }
  }
  const std::string stopped = name + ": a run stopped among its renames; ";

  if (can_finish) {
    std::vector<std::string> replaced;
    for (const FileNow& now : files) {
      if (!now.replaced) replaced.push_back(now.file->input);
    }
    const std::string& history_name = journal.history_file;
    // Looked up first, since a run may have stopped between recording itself and removing its
    // journal; appending again would double the line.
    const bool recorded =
        journal.history.empty() || HistoryHas(history_name, journal.history);
    if (!config.dry_run) {
      for (const FileNow& now : files) {
        if (now.replaced) continue;
        // Each rename moves the copy over the old file. If one fails, the journal stays and the
        // files already done show up as replaced next time.
        const int renamed = dosfile::RenameAt(*now.temp, *now.input);
        if (renamed != 0) {
          FailWith("replace", now.file->input, renamed,
                   "finishing the run that stopped among its renames; the "
                   "journal " +
                       name + " kept");
        }
      }
      // The renames are flushed before the backups go, so the old files are not given up ahead of
      // the new names.
      FlushFolders(files);
      for (const FileNow& now : files) {
        if (now.has_backup) static_cast<void>(dosfile::RemoveAt(*now.backup));
      }
      FlushFolders(files);
      if (!recorded) {
        const std::string failed =
            AppendToHistory(history_name, journal.history + std::string(kCrLf));
        if (!failed.empty()) {
          Fail("journal", name,
               failed + "; the journal kept, to record the run next time");
        }
      }
      // Last, after the history: if the append fails, the journal is still there and the next run
      // can find the files replaced and only the record to write.
      const int removed = dosfile::RemoveStoppedJournal();
      if (removed != 0) FailWith("remove", name, removed);
    }
    if (!replaced.empty()) {
      return stopped +
             (config.dry_run ? "would finish it: " : "finished it: ") +
             textio::NameList(replaced) + " replaced";
    }
    // Every rename done: only the record, or only the journal, was left.
    const std::string after = name + ": a run stopped after its renames; ";
    if (!recorded) {
      return after +
             (config.dry_run ? "would record it in " : "recorded it in ") +
             history_name;
    }
    return after + (config.dry_run ? "would remove the journal"
                                   : "the journal removed");
  }

  // Put back: every replaced file needs its old file behind its backup name.
  std::vector<std::string> no_backup;
  bool links = true;
  for (const FileNow& now : files) {
    // A replaced file written to since is left as it is, so it needs no backup here.
    if (now.replaced && now.untouched && !now.has_backup) {
      no_backup.push_back(now.file->input);
      if (!now.file->linked) links = false;
    }
  }
  // One file without a backup stops the whole put-back before anything moves, so the chain is not
  // left as a new mixture.
  if (!no_backup.empty()) {
    Fail("journal", name,
         "a run stopped among its renames; " + textio::NameList(changed) +
             ", and " + textio::NameList(no_backup) + " cannot be put back: " +
             (links ? "its backup name is gone"
                    : "no backup name (the file system takes no hard links)") +
             "; the journal kept, nothing changed");
  }
  std::vector<std::string> put_back;
  std::vector<std::string> kept;
  for (const FileNow& now : files) {
    if (!now.replaced) continue;
    if (now.untouched) {
      put_back.push_back(now.file->input);
    } else {
      kept.push_back(now.file->input +
                     " (written to since its replacement, "
                     "so kept; the old file kept as " +
                     now.file->backup + ")");
    }
  }
  if (!config.dry_run) {
    for (const FileNow& now : files) {
      if (now.replaced && now.untouched) {
        // Restores the old file and drops the updated copy in one step. A restored file then reads
        // as not replaced with its copy gone, so after a stop here the next run comes back to this
        // path and restores the rest.
        const int renamed = dosfile::RenameAt(*now.backup, *now.input);
        if (renamed != 0) {
          FailWith("replace", now.file->input, renamed,
                   "putting back the run that stopped among its renames; "
                   "the journal " +
                       name + " kept");
        }
      }
    }
    FlushFolders(files);
    for (const FileNow& now : files) {
      if (now.replaced) continue;
      // The copy the stopped run made, and a second name of a file that
      // was never replaced.
      const Look temp = LookAt(name, *now.temp, now.file->temp);
      // The inode is enough here: the copy goes even if it was altered, while another file under
      // that name stays.
      if (temp.exists && !temp.is_link &&
          SameFile(temp.identity, now.file->updated)) {
        static_cast<void>(dosfile::RemoveAt(*now.temp));
      }
      const Look input = LookAt(name, *now.input, now.file->input);
      // The backup goes only while the input name still holds the same inode, so the old file
      // keeps a name.
      if (now.has_backup && input.exists &&
          SameFile(input.identity, now.file->old_file)) {
        static_cast<void>(dosfile::RemoveAt(*now.backup));
      }
    }
    FlushFolders(files);
    const int removed = dosfile::RemoveStoppedJournal();
    if (removed != 0) FailWith("remove", name, removed);
  }
  std::string said = stopped + would + "put it back: ";
  said += put_back.empty() ? std::string("nothing to put back")
                           : textio::NameList(put_back) +
                                 (config.dry_run ? "" : " put back");
  said += " (" + textio::NameList(changed) + ")";
  if (!kept.empty()) said += "; " + textio::NameList(kept);
  return said;
}

}  // namespace update
