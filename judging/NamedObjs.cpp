/*
 * Turns folder listings into the names a named-item set may hold, and supplies the path and name
 * helpers that go with it. SubFolderNames lists sub-folders sorted by CompareText.
 * LoadableSubFolders builds on it: it drops names that are not valid UTF-8 and collapses each run
 * of names CompareText finds equal into one chosen folder, appending a jury message to Problems
 * for every folder left out. ShowableName keeps those messages printable, and NonEmptyFolderWeight
 * is one way to rate the folders of a collapsed run.
 */
#include "judging/NamedObjs.h"

#include <algorithm>
#include <filesystem>

#include "core/FileUtils.h"
#include "core/Unicode.h"
#include "core/UnicodeNormal.h"

namespace velkor {

bool IsSafePathComponent(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  for (const char ch : Name) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0x80 and above pass, so UTF-8 names are accepted here; whether they form valid UTF-8
    // is IsValidUtf8Name's check.
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') return false;
  }
  return true;
}

std::string JoinPath(const std::string& Left, const std::string& Name) {
  // JoinPath("a/", "b") and JoinPath("a", "b") both give "a/b"; JoinPath("", "b") gives "/b".
  return !Left.empty() && Left.back() == '/' ? Left + Name : Left + "/" + Name;
}

std::string ExistingFolderDir(const std::string& Value) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined reads as not a directory instead
  // of throwing.
  if (Value.empty() || !std::filesystem::is_directory(Value, ec)) return "";
  return Value.back() == '/' ? Value : Value + "/";
}

std::vector<std::string> SubFolderNames(const std::string& Folder) {
  TQueue<TFindData> found = ScanDirectory(Folder, sdFolders, "*");
  std::vector<std::string> names;
  while (!found.Empty()) names.push_back(found.Pop().Name);
  // stable_sort keeps the scan order among names CompareText finds equal; LoadableSubFolders
  // re-sorts such runs by bytes, so that order decides nothing there.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return names;
}

std::string ShowableName(std::string_view Name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < Name.size();) {
    std::uint32_t cp = 0;
    // DecodeUtf8 gives the length of a valid sequence starting at i, or 0. Only on 0 is one byte
    // escaped and the walk resumed at the next byte, e.g. a lone 0xFF gives high nibble 15 and low
    // nibble 15, so "\xFF".
    if (const std::size_t n = DecodeUtf8(Name, i, cp)) {
      out.append(Name.substr(i, n));
      i += n;
    } else {
      const auto b = static_cast<unsigned char>(Name[i++]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

bool IsValidUtf8Name(std::string_view Name) {
  for (std::size_t i = 0; i < Name.size();) {
    std::uint32_t cp = 0;
    const std::size_t n = DecodeUtf8(Name, i, cp);
    // Any position where no valid sequence starts fails the whole name; an empty name passes.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {

// What sets apart names that CompareText finds equal, in the jury's words:
// ASCII letter case, or the way accents were typed (precomposed letters or
// combining marks: two folders that look the same).
std::string HowNamesDiffer(const std::vector<std::string>& Names) {
  auto upper = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  // Each flag stays true only while every name equals the first after the same transform:
  // upper-casing a to z for caseOnly, NFC for formOnly.
  bool caseOnly = true, formOnly = true;
  for (const std::string& name : Names) {
    caseOnly = caseOnly && upper(name) == upper(Names.front());
    formOnly = formOnly && ToNFC(name) == ToNFC(Names.front());
  }
  if (caseOnly) return "chữ hoa, chữ thường";
  if (formOnly) return "cách gõ dấu (dấu dựng sẵn hay dấu tổ hợp) và trông giống hệt nhau,";
  return "chữ hoa, chữ thường và cách gõ dấu (dấu dựng sẵn hay dấu tổ hợp),";
}

}  // namespace

int NonEmptyFolderWeight(const std::string& Path) {
  std::error_code ec;
  // On an unreadable path the error_code constructor yields the end iterator, so such a folder
  // weighs 0, like an empty one.
  return std::filesystem::directory_iterator(Path, ec) != std::filesystem::directory_iterator() ? 1 : 0;
}

std::vector<std::string> LoadableSubFolders(const std::string& Folder, const std::string& Kind,
                                            TLoadProblems& Problems,
                                            const std::function<int(const std::string& Path)>& Weight) {
  std::vector<std::string> names;
  for (std::string& name : SubFolderNames(Folder)) {
    if (IsValidUtf8Name(name)) {
      names.push_back(std::move(name));
      continue;
    }
    // Lost is set because the set then lacks an item the folder holds.
    Problems.push_back({"Bỏ qua thư mục " + Kind + " \"" + ShowableName(name) +
                            "\": tên thư mục không phải UTF-8 nên không chấm được; hãy đổi tên thư mục rồi nạp lại. "
                            "Thư mục chứa nó: " + ShowableName(Folder),
                        true});
  }
  // Equal names are neighbours in the sorted list.
  std::vector<std::string> result;
  // names is still in CompareText order, so each run of equal names is contiguous and i jumps past
  // the whole run to j.
  for (std::size_t i = 0; i < names.size();) {
    std::size_t j = i + 1;
    while (j < names.size() && CompareText(names[i], names[j]) == 0) ++j;
    if (j == i + 1) {
      result.push_back(std::move(names[i]));
      i = j;
      continue;
    }
    std::vector<std::string> group(names.begin() + static_cast<std::ptrdiff_t>(i),
                                   names.begin() + static_cast<std::ptrdiff_t>(j));
    // Sorting by bytes and replacing best only on a strictly greater weight makes ties go to the
    // byte-first name. E.g. "Bai1" and "bai1" both weighing 1 keep "Bai1" ('B' sorts before 'b');
    // if only "bai1" holds anything, weights 0 and 1 pick "bai1".
    std::sort(group.begin(), group.end());
    std::size_t best = 0;
    // Without a Weight every folder weighs 0, so the byte-first name wins.
    int bestWeight = Weight ? Weight(JoinPath(Folder, group[0])) : 0;
    for (std::size_t k = 1; k < group.size(); ++k) {
      const int w = Weight ? Weight(JoinPath(Folder, group[k])) : 0;
      if (w > bestWeight) {
        best = k;
        bestWeight = w;
      }
    }
    std::string listed, skipped;
    for (std::size_t k = 0; k < group.size(); ++k) {
      listed += (k == 0 ? "\"" : ", \"") + group[k] + "\"";
      if (k != best) skipped += (skipped.empty() ? "\"" : ", \"") + group[k] + "\"";
    }
    Problems.push_back({"Các thư mục " + Kind + " " + listed + " chỉ khác nhau ở " + HowNamesDiffer(group) +
                            " nên chỉ dùng được một: dùng thư mục \"" + group[best] + "\", bỏ qua " + skipped +
                            ". Thư mục chứa chúng: " + ShowableName(Folder),
                        true});
    // result keeps CompareText order with one name per run, which the DoFilter merge in
    // TResultSet::Refresh needs.
    result.push_back(std::move(group[best]));
    i = j;
  }
  return result;
}

}  // namespace velkor
