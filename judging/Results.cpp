/*
 * Reads, writes, scores and reports the contestant results held by TResultSet, TResultC, TResultE
 * and TResultT, and keeps the set matched to the contestants folder and the exam list. Loading
 * walks down the tree: each level clears its own items and creates children with ObjF from a name
 * attribute, so each child is owned by its parent set and learns that owner through SetOwner.
 * Saving walks the same way and writes tests only beneath a judged exam result. UpdateScore sums
 * tests into an exam and judged exams into a contestant, but a loaded contestant total is taken as
 * stored.
 */
#include "judging/Results.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CompressedXML.h"
#include "judging/Exams.h"
#include "judging/NumberFormat.h"

namespace velkor {
namespace {

constexpr const char* kResultRoot = "ContestResult";
constexpr const char* kContestantElement = "ContestantResult";
constexpr const char* kExamElement = "ExamResult";
constexpr const char* kTestElement = "TestResult";

// Separates contestant, exam and test in report lines.
constexpr const char* kReportSeparator = "‣";

// Keeps one NaN or infinite score from turning the whole sum into one.
double FiniteOrZero(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

std::string JudgeStateText(TJudgeState State) {
  switch (State) {
    case jsNotyetJudged: return "Chưa chấm";
    case jsJudged: return "";
    case jsCompileError: return "ℱ Dịch lỗi";
    case jsNoSource: return "∄ Không có bài";
    case jsFailure: return "⚠ Lỗi nghiêm trọng";
    default: return "???";
  }
}

// ---- TResultT ----------------------------------------------------------

void TResultT::SetOwner(TModelObject* aOwner) { Owner = dynamic_cast<TResultE*>(aOwner); }

void TResultT::ReportText(TStringList& L) const {
  // A missing owner leaves the contestant or exam part empty, so the line then starts with bare
  // separators.
  const std::string exam = Owner != nullptr ? Owner->Name() : "";
  const std::string contestant = Owner != nullptr && Owner->Owner != nullptr ? Owner->Owner->Name() : "";
  AppendLine(L, contestant + kReportSeparator + exam + kReportSeparator + FName + ": " + FormatScore(Evaluation));
  AppendLine(L, EvaluationText);
}

void TResultT::XMLLoad(pugi::xml_node Node) {
  // The -1 default marks a missing attribute: a missing or negative score loads as 0 with no
  // verdict text. The test name is not read here; the parent supplies it through ObjF.
  Evaluation = ReadXMLAttribute(Node, "Evaluation", -1.0);
  if (Evaluation < 0) {
    Evaluation = 0;
    EvaluationText.clear();
  } else {
    EvaluationText = ReadXMLAttribute(Node, "EvaluationText", "");
  }
}

void TResultT::XMLSave(pugi::xml_node Node) const {
  WriteXMLAttribute(Node, "TestName", FName);
  WriteXMLAttribute(Node, "Evaluation", Evaluation);
  WriteXMLAttribute(Node, "EvaluationText", EvaluationText);
}

// ---- TResultE ----------------------------------------------------------

void TResultE::SetOwner(TModelObject* aOwner) { Owner = dynamic_cast<TResultC*>(aOwner); }

void TResultE::UpdateScore() {
  double sum = 0;
  for (const TResultT* t : *this) sum += FiniteOrZero(t->Evaluation);
  Evaluation = sum;
}

void TResultE::ReportText(TStringList& L) const {
  const std::string contestant = Owner != nullptr ? Owner->Name() : "";
  const std::string prefix = contestant + kReportSeparator + FName + ": ";
  AppendLine(L, prefix + (state == jsJudged ? FormatScore(Evaluation) : JudgeStateText(state)));
  if (!EvaluationText.empty()) AppendLine(L, EvaluationText);
  if (state == jsJudged)
    for (const TResultT* t : *this) t->ReportText(L);
}

void TResultE::XMLLoad(pugi::xml_node Node) {
  // State is read first because it decides whether anything else is read; an element without one
  // reads as jsUnknown.
  state = static_cast<TJudgeState>(ReadXMLAttribute(Node, "State", static_cast<int>(jsUnknown)));
  // Clear frees the previous test results, so a reload never mixes old and new tests.
  Clear();
  if (state != jsJudged) {
    Evaluation = 0;
    EvaluationText.clear();
    return;
  }
  Evaluation = ReadXMLAttribute(Node, "Evaluation", -1.0);
  // The verdict text is read only when the score is present and not negative.
  EvaluationText = Evaluation < 0 ? "" : ReadXMLAttribute(Node, "EvaluationText", "");
  ForEachElement(Node, [this](pugi::xml_node child) {
    const std::string name = ReadXMLAttribute(child, "TestName", "");
    // Elements without a TestName are skipped; two whose names CompareText finds equal share one
    // item, and the later element's values stay.
    if (!name.empty()) ObjF(name)->XMLLoad(child);
  });
}

void TResultE::XMLSave(pugi::xml_node Node) const {
  WriteXMLAttribute(Node, "ExamName", FName);
  WriteXMLAttribute(Node, "State", static_cast<int>(state));
  // Old children go first, so saving into a node that already holds test elements does not list
  // them twice.
  RemoveChildNodes(Node);
  if (state != jsJudged) return;
  WriteXMLAttribute(Node, "Evaluation", Evaluation);
  WriteXMLAttribute(Node, "EvaluationText", EvaluationText);
  for (const TResultT* t : *this) t->XMLSave(Node.append_child(kTestElement));
}

// ---- TResultC ----------------------------------------------------------

void TResultC::SetOwner(TModelObject* aOwner) { Owner = dynamic_cast<TResultSet*>(aOwner); }

// With no owner this is "/" followed by the name, as JoinPath does with an empty left side.
std::string TResultC::Dir() const { return JoinPath(Owner != nullptr ? Owner->Dir() : "", FName); }

void TResultC::UpdateScore() {
  double sum = 0;
  // A compile error, missing source or failure adds nothing, whatever Evaluation it holds.
  for (const TResultE* e : *this)
    if (e->state == jsJudged) sum += FiniteOrZero(e->Evaluation);
  Evaluation = sum;
}

void TResultC::XMLLoad(pugi::xml_node Node) {
  // The stored total is taken as it is; it is not recomputed from the exam results read below.
  Evaluation = ReadXMLAttribute(Node, "Evaluation", 0.0);
  Clear();
  ForEachElement(Node, [this](pugi::xml_node child) {
    const std::string name = ReadXMLAttribute(child, "ExamName", "");
    if (name.empty()) return;
    // One damaged result costs only itself, not the rest of the document.
    try {
      ObjF(name)->XMLLoad(child);
    } catch (const std::exception& e) {
      // ObjF may have created the item before XMLLoad threw, so Exclude drops the half-read
      // result. The problem is recorded, with Lost set, only when the contestant has a result set
      // as owner.
      Exclude(name);
      if (Owner != nullptr)
        Owner->AddLoadProblem({"Kết quả của thí sinh \"" + FName + "\" ở bài thi \"" + name +
                                   "\" bị hỏng nên bị bỏ qua. Chi tiết: " + e.what(),
                               true});
    }
  });
}

void TResultC::XMLSave(pugi::xml_node Node) const {
  WriteXMLAttribute(Node, "ContestantName", FName);
  WriteXMLAttribute(Node, "Evaluation", Evaluation);
  RemoveChildNodes(Node);
  for (const TResultE* e : *this) e->XMLSave(Node.append_child(kExamElement));
}

// ---- TResultSet --------------------------------------------------------

void TResultSet::SetDir(const std::string& Value) {
  // A path that is not an existing folder leaves FDir empty, and Load then yields an empty set.
  FDir = ExistingFolderDir(Value);
  Load();
}

std::vector<std::string> TResultSet::ContestantFolderNames() {
  return LoadableSubFolders(FDir, "thí sinh", FLoadProblems, NonEmptyFolderWeight);
}

void TResultSet::Load() {
  // OnBeforeLoad runs while the old contestants still exist; Clear then frees them with their
  // results.
  if (OnBeforeLoad) OnBeforeLoad(this);
  Clear();
  FLoadProblems.clear();
  // New contestants start without results. LoadableSubFolders appends the folder problems to the
  // list just cleared.
  if (!FDir.empty())
    for (const std::string& name : ContestantFolderNames()) Include(CreateObj(name, true));
  if (OnLoaded) OnLoaded(this);
}

void TResultSet::Refresh() {
  if (OnBeforeLoad) OnBeforeLoad(this);
  FLoadProblems.clear();
  if (FDir.empty()) {
    Clear();
  } else {
    const std::vector<std::string> names = ContestantFolderNames();
    // DoFilter needs names in CompareText order, which LoadableSubFolders keeps. Survivors keep
    // their stored spelling: a folder renamed from "an" to "An" still matches the item "an"
    // through Obj, so no new contestant is made.
    DoFilter(names);
    for (const std::string& name : names)
      if (Obj(name) == nullptr) Include(CreateObj(name, true));
  }
  if (OnLoaded) OnLoaded(this);
}

namespace {

// The folder of Folders (in the set's order, one for each name) that is
// the contestant Name's, or null.
const std::string* FolderOf(const std::vector<std::string>& Folders, const std::string& Name) {
  // lower_bound with CompareText needs Folders in that order; the equality check rejects the next
  // greater name it returns when Name is absent.
  const auto it = std::lower_bound(Folders.begin(), Folders.end(), Name,
                                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
  return it != Folders.end() && SameText(*it, Name) ? &*it : nullptr;
}

// Each exam result of C named as its exam is.
void AdoptExamNames(TResultC& C, const TExamSet& Exams) {
  // Names are collected first and respelt after the walk, so no node's key changes while the loop
  // visits C.
  std::vector<std::string> respelt;
  for (const TResultE* e : C)
    if (const TExamInfo* exam = Exams.Obj(e->Name()); exam != nullptr && exam->Name() != e->Name())
      respelt.push_back(exam->Name());
  for (const std::string& name : respelt) C.SpellAs(name);
}

}  // namespace

void TResultSet::AdoptContestNames(const TExamSet& Exams) {
  std::vector<std::string> folders, homeless;
  if (!FDir.empty()) {
    TLoadProblems toldAtSetDir;  // the folders' own problems were told when the set was pointed there
    // folders comes out in CompareText order, which the binary search in FolderOf needs.
    folders = LoadableSubFolders(FDir, "thí sinh", toldAtSetDir, NonEmptyFolderWeight);
  }
  for (TResultC* c : *this) {
    // A contestant with a folder takes the spelling on disk; without a contestants folder nobody
    // is reported as lacking one.
    if (const std::string* folder = FolderOf(folders, c->Name()))
      SpellAs(*folder);
    else if (!FDir.empty())
      homeless.push_back(c->Name());
    AdoptExamNames(*c, Exams);
  }
  // These problems leave Lost unset because the contestant and its results stay in the set.
  for (const std::string& name : homeless)
    AddLoadProblem({"Thí sinh \"" + name + "\" có trong file Contest.result (kết quả chấm) nhưng không có thư mục "
                    "bài làm nên không chấm được; kết quả đã chấm của thí sinh vẫn được giữ."});
}

void TResultSet::CleanScore(const std::string& EName) {
  for (TResultC* c : *this) {
    const TResultE* e = c->Obj(EName);
    if (e == nullptr) continue;
    // The total is adjusted in place rather than recomputed, so a total read from a file changes
    // only by this exam's score; a result not judged is removed without touching the total.
    if (e->state == jsJudged) c->Evaluation -= e->Evaluation;
    c->Exclude(EName);
  }
}

void TResultSet::SyncE(const TExamSet& ESet) {
  const std::vector<std::string> names = ESet.KeyExport();
  // The DoFilter merge inside SyncEA needs these names in ascending name order.
  SyncEA(names);
}

void TResultSet::SyncEA(std::span<const std::string> elist) {
  for (TResultC* c : *this) {
    c->DoFilter(elist);
    // Unjudged names are collected and freed after the walk, so no item is freed while the loop
    // visits c.
    std::vector<std::string> notJudged;
    for (const TResultE* e : *c)
      if (e->state == jsNotyetJudged) notJudged.push_back(e->Name());
    for (const std::string& name : notJudged) c->Exclude(name);
  }
}

void TResultSet::FileLoad(const std::string& FileName) {
  TCompressedXML doc;
  doc.LoadFromFile(FileName);
  // A document without a ContestResult root changes nothing: XMLLoad, and with it Clear, is not
  // called.
  if (const pugi::xml_node root = doc.child(kResultRoot)) XMLLoad(root);
}

void TResultSet::FileSave(const std::string& FileName) const {
  TCompressedXML doc;
  // Each save builds a fresh document, so nothing from an earlier save carries over.
  XMLSave(doc.append_child(kResultRoot));
  doc.SaveToFile(FileName);
}

void TResultSet::StreamLoad(std::istream& Stream) {
  TCompressedXML doc;
  doc.LoadFromStream(Stream);
  // As in FileLoad, a stream without the root element leaves the set as it was.
  if (const pugi::xml_node root = doc.child(kResultRoot)) XMLLoad(root);
}

void TResultSet::StreamSave(std::ostream& Stream) const {
  TCompressedXML doc;
  XMLSave(doc.append_child(kResultRoot));
  doc.SaveToStream(Stream);
}

void TResultSet::XMLLoad(pugi::xml_node Node) {
  Clear();
  ForEachElement(Node, [this](pugi::xml_node child) {
    // An empty or missing ContestantName fails the safety check and is dropped without a problem
    // entry.
    const std::string name = ReadXMLAttribute(child, "ContestantName", "");
    // The name becomes the contestant's folder: one safe component only.
    if (!IsSafePathComponent(name)) return;
    // A contestant whose folder is refused for its name must not come back
    // through the results and be judged after all.
    if (!IsValidUtf8Name(name)) {
      // IsSafePathComponent lets bytes 0x80 and above through, so invalid UTF-8 needs this
      // separate check. Lost is set because the result is left out.
      AddLoadProblem({"Bỏ qua kết quả của thí sinh \"" + ShowableName(name) +
                          "\": tên thí sinh không phải UTF-8 nên không chấm được.",
                      true});
      return;
    }
    // Elements whose names CompareText finds equal share one contestant, and because
    // TResultC::XMLLoad clears its exams, the later element's results replace the earlier ones.
    ObjF(name)->XMLLoad(child);
  });
}

void TResultSet::XMLSave(pugi::xml_node Node) const {
  // Removing old children first keeps a re-save into the same node from listing contestants twice.
  RemoveChildNodes(Node);
  for (const TResultC* c : *this) c->XMLSave(Node.append_child(kContestantElement));
}

}  // namespace velkor
