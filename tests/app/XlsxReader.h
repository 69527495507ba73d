// Reads back a workbook written by the export: its parts as XML documents
// and the cells of a sheet as "s:<text>", "n:<number>" or "" when empty.
#pragma once

#include <pugixml.hpp>
#include <zip.h>

#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkor::test {

class TXlsxReader {
 public:
  // Every zip entry is read whole and parsed into an XML document kept under its entry name. The
  // shared strings are then listed in order. An archive that cannot be opened throws
  // std::runtime_error.
  explicit TXlsxReader(const std::string& Path) {
    int code = 0;
    zip_t* z = zip_open(Path.c_str(), ZIP_RDONLY, &code);
    if (!z) throw std::runtime_error("cannot open " + Path);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
      zip_stat_t st;
      zip_stat_index(z, i, 0, &st);
      // The string is sized to the entry so the read fills it, and c_str() gives load_string its
      // terminating zero.
      std::string data(st.size, '\0');
      zip_file_t* f = zip_fopen_index(z, i, 0);
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
      FParts[st.name].load_string(data.c_str());
    }
    zip_close(z);
    // The index of each si element is the index a shared-string cell holds in its v element. Part
    // throws std::out_of_range when xl/sharedStrings.xml is absent.
    for (pugi::xml_node si : Part("xl/sharedStrings.xml").child("sst").children("si"))
      FStrings.push_back(si.child("t").text().get());
  }
  // map::at throws std::out_of_range for a name not in the archive.
  pugi::xml_document& Part(const std::string& Name) { return FParts.at(Name); }
  // The names come out sorted, as std::map keeps them.
  std::vector<std::string> PartNames() const {
    std::vector<std::string> names;
    for (const auto& part : FParts) names.push_back(part.first);
    return names;
  }
  std::vector<std::string> SheetNames() {
    std::vector<std::string> names;
    for (pugi::xml_node s : Part("xl/workbook.xml").child("workbook").child("sheets").children("sheet"))
      names.push_back(s.attribute("name").value());
    return names;
  }
  // N is the number in the part's name, so sheet 1 is xl/worksheets/sheet1.xml.
  pugi::xml_node Sheet(int N) { return Part("xl/worksheets/sheet" + std::to_string(N) + ".xml").child("worksheet"); }
  // Example: <c r="B2" t="s"><v>0</v></c> gives "s:" plus the first shared string, and <c
  // r="C2"><v>7</v></c> gives "n:7". A cell with no v element, or a Ref with no cell, gives "".
  std::string Cell(int N, const std::string& Ref) {
    for (pugi::xml_node row : Sheet(N).child("sheetData").children("row"))
      for (pugi::xml_node c : row.children("c"))
        if (Ref == c.attribute("r").value()) {
          if (std::string(c.attribute("t").value()) == "s") return "s:" + FStrings.at(c.child("v").text().as_int());
          return c.child("v") ? std::string("n:") + c.child("v").text().get() : "";
        }
    return "";
  }
  // Only row elements are counted, so rows the writer left out are not counted, whatever their
  // numbers.
  int Rows(int N) {
    const auto rows = Sheet(N).child("sheetData").children("row");
    return int(std::distance(rows.begin(), rows.end()));
  }
  // The height of row Row (from 1) in points, 0 when it has none of its own.
  double RowHeight(int N, int Row) {
    for (pugi::xml_node row : Sheet(N).child("sheetData").children("row"))
      if (row.attribute("r").as_int() == Row) return row.attribute("customHeight").as_bool() ? row.attribute("ht").as_double() : 0;
    return 0;
  }
  // The alignment element of the cell's style (empty when it has none).
  pugi::xml_node Alignment(int N, const std::string& Ref) {
    // The cell's s attribute selects an xf in cellXfs. It stays -1 when no cell matches, and then
    // no xf matches and an empty node is returned.
    int style = -1;
    for (pugi::xml_node row : Sheet(N).child("sheetData").children("row"))
      for (pugi::xml_node c : row.children("c"))
        if (Ref == c.attribute("r").value()) style = c.attribute("s").as_int();
    int i = 0;
    // i counts xf elements from 0, so style 0 is the first xf.
    for (pugi::xml_node xf : Part("xl/styles.xml").child("styleSheet").child("cellXfs").children("xf"))
      if (i++ == style) return xf.child("alignment");
    return {};
  }
  // Column widths by column number, for the columns given one.
  std::map<int, double> Widths(int N) {
    std::map<int, double> widths;
    // Each col element covers min through max inclusive. min=2, max=4, width=12 sets columns 2, 3
    // and 4 to 12, and a later element overwrites earlier ones.
    for (pugi::xml_node col : Sheet(N).child("cols").children("col"))
      for (int k = col.attribute("min").as_int(); k <= col.attribute("max").as_int(); ++k)
        widths[k] = col.attribute("width").as_double();
    return widths;
  }

 private:
  // The XML documents, keyed by their entry names in the archive.
  std::map<std::string, pugi::xml_document> FParts;
  // The shared strings, in order, indexed as the cells refer to them.
  std::vector<std::string> FStrings;
};

}  // namespace velkor::test
