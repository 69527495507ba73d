// Exams and tests read from a hand-built tasks folder: defaults, settings
// files, refresh, the exam list document and the faults of bad input.

#include "judging/Exams.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "core/CompressedXML.h"
#include "judging/Checkers.h"
#include "judging/XMLHelpers.h"
#include "tests/judging/CommaLocale.h"
#include "tests/judging/ContestTree.h"

namespace velkor {
namespace {

using testing::ReadCompressedXML;
using testing::TContestTree;

// A checker set with two plug-ins named but not loaded: enough for the
// model, which only looks at checker names.
void InstallCheckers(std::initializer_list<const char*> names) {
  // Replaces the global checker set that the code under test reads its checker names from, so each
  // test starts with exactly the named checkers and nothing left over from the test before.
  Checkers = std::make_unique<TCheckerSet>();
  for (const char* n : names) Checkers->Include(Checkers->CreateObj(n, true));
}

class ExamsTest : public ::testing::Test {
 protected:
  // Inserted as Exact then Diff, yet AnExamWithoutSettingsHasTheDefaults expects "Diff.dll" as the
  // default: the default is the first checker in name order, not in insertion order.
  void SetUp() override { InstallCheckers({"Exact.dll", "Diff.dll"}); }
  // Resetting the global after each test keeps one test's checkers from leaking into the next;
  // tests that need no checkers at all reset or clear it themselves before loading.
  void TearDown() override { Checkers.reset(); }

  // Loads the tasks folder, counting the load events.
  void Load() {
    // Each handler checks that the sender is the set itself and counts the event. Handlers are
    // reassigned on every call, but the counters are not reset here, so tests that reload zero
    // before and loaded first.
    set.OnBeforeLoad = [this](TObject* sender) {
      EXPECT_EQ(sender, &set);
      ++before;
    };
    set.OnLoaded = [this](TObject* sender) {
      EXPECT_EQ(sender, &set);
      ++loaded;
    };
    // SetDir both records the folder and loads it; there is no separate load call. Dir() then
    // reports the folder with a trailing slash.
    set.SetDir(tree.TasksDir());
  }

  // KeyExport gives the exam's test names in the exam's key order, which is how the tests compare
  // test lists.
  static std::vector<std::string> TestNames(const TExamInfo& e) { return e.KeyExport(); }

  // A temporary tasks folder that each test fills with exam folders, test folders and settings
  // files before loading.
  TContestTree tree;
  TExamSet set;
  int before = 0, loaded = 0;
};

// Exams and tests are kept in letter-case-insensitive name order, not in the order the folders
// were made: "Bai1", "bai2", "BAI3", and tests "02", "01", "10" come out as "01", "02", "10".
TEST_F(ExamsTest, ExamsAndTestsComeFromFoldersInNameOrder) {
  tree.AddExam("BAI3", {"1"});
  tree.AddExam("bai2");
  tree.AddExam("Bai1", {"02", "01", "10"});
  // A plain file in the tasks folder must not become an exam; only folders count.
  testing::WriteText(tree.TasksDir() + "/notes.txt", "a file is no exam");
  Load();
  EXPECT_EQ(set.KeyExport(), (std::vector<std::string>{"Bai1", "bai2", "BAI3"}));
  EXPECT_EQ(set.Dir(), tree.TasksDir() + "/");
  // Lookup ignores letter case: "BAI1" finds the folder named "Bai1".
  const TExamInfo* bai1 = set.Obj("BAI1");
  ASSERT_NE(bai1, nullptr);
  EXPECT_EQ(bai1->Owner, &set);
  EXPECT_EQ(TestNames(*bai1), (std::vector<std::string>{"01", "02", "10"}));
  EXPECT_EQ(bai1->Dir(), tree.TasksDir() + "/Bai1");
  // A test's Dir is its exam's Dir plus its own name, and its Owner is the exam, just as the
  // exam's Owner is the set.
  EXPECT_EQ(bai1->Obj("01")->Dir(), tree.TasksDir() + "/Bai1/01");
  EXPECT_EQ(bai1->Obj("01")->Owner, bai1);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(loaded, 1);
}

TEST_F(ExamsTest, AnExamWithoutSettingsHasTheDefaults) {
  tree.AddExam("Bai1", {"01"});
  Load();
  const TExamInfo& e = *set.Obj("Bai1");
  // Default file names are built from the exam's folder name with upper-case ".INP" and ".OUT"
  // added.
  EXPECT_EQ(e.InputFile, "Bai1.INP");
  EXPECT_EQ(e.OutputFile, "Bai1.OUT");
  EXPECT_TRUE(e.Enabled);
  EXPECT_FALSE(e.UseStdIn);
  EXPECT_FALSE(e.UseStdOut);
  EXPECT_EQ(e.Mark, 1);
  EXPECT_EQ(e.TimeLimit, 1);
  EXPECT_EQ(e.MemoryLimit, 1024);
  EXPECT_EQ(e.EvaluatorName, "Diff.dll") << "the first checker in name order";
  const TTestInfo& t = *e.Obj("01");
  // -1 on a test means "use the exam's value". The GetActual* methods resolve it, so -1 becomes
  // the exam's 1 mark, 1 second and 1024 MB.
  EXPECT_EQ(t.Mark, -1);
  EXPECT_EQ(t.TimeLimit, -1);
  EXPECT_EQ(t.MemoryLimit, -1);
  EXPECT_EQ(t.GetActualMark(), 1);
  EXPECT_EQ(t.GetActualTimeLimit(), 1);
  EXPECT_EQ(t.GetActualMemoryLimit(), 1024);
  // An enabled exam's column header carries one sign before its name;
  // PlaceholdersAndLooseExamsNeverCrash shows the sign for a disabled exam.
  EXPECT_EQ(e.ColumnHeader(), "✓ Bai1");

  // With no checker set at all, a freshly made exam gets an empty checker name instead of failing.
  Checkers.reset();
  EXPECT_EQ(TExamInfo().EvaluatorName, "") << "no checker loaded, no default";
}

TEST_F(ExamsTest, SettingsFileOverridesDefaultsAndTests) {
  tree.AddExam("Bai1", {"01", "02", "03"});
  // Element names of the tests do not matter; their "Name" does. "Gone"
  // names no test folder and creates none.
  tree.WriteExamSettings("Bai1", R"(<?xml version="1.0"?>
<ExamInformation Name="BAI1" InputFile="in.txt|extra.txt" UseStdIn="TRUE" OutputFile="out.txt" UseStdOut="1"
    EvaluatorName="exact.dll" Mark="2.5" TimeLimit="0.5" MemoryLimit="256">
  <TestCase Name="01" Mark="4" TimeLimit="2" MemoryLimit="-1"/>
  <Whatever Name="02" Mark="0"/>
  <TestCase Name="Gone" Mark="9"/>
</ExamInformation>)");
  // The file's root names "BAI1" while the folder is "Bai1", and the settings are still applied,
  // so the name check ignores letter case.
  Load();
  const TExamInfo& e = *set.Obj("Bai1");
  // The list is kept as one string with "|" between the file names; it is not split when stored.
  EXPECT_EQ(e.InputFile, "in.txt|extra.txt");
  // Both "TRUE" and "1" are read as true. Compare "yes" and "maybe", which
  // BrokenSettingsKeepTheExamAndAreNamed and ADamagedExamInTheListKeepsItsSettings treat as
  // damage.
  EXPECT_TRUE(e.UseStdIn);
  EXPECT_EQ(e.OutputFile, "out.txt");
  EXPECT_TRUE(e.UseStdOut);
  EXPECT_EQ(e.EvaluatorName, "exact.dll") << "a checker found ignoring case stays as read";
  EXPECT_EQ(e.Mark, 2.5);
  EXPECT_EQ(e.TimeLimit, 0.5);
  EXPECT_EQ(e.MemoryLimit, 256);
  // The "Gone" entry adds no test. Test names come only from the folders, and settings entries
  // only update tests that exist.
  EXPECT_EQ(TestNames(e), (std::vector<std::string>{"01", "02", "03"}));
  EXPECT_EQ(e.Obj("01")->Mark, 4);
  EXPECT_EQ(e.Obj("01")->GetActualTimeLimit(), 2);
  // Test "01" has MemoryLimit -1, so it takes the exam's 256 rather than the default 1024. Its
  // time limit of 2 is its own.
  EXPECT_EQ(e.Obj("01")->GetActualMemoryLimit(), 256);
  EXPECT_EQ(e.Obj("02")->GetActualMark(), 0) << "a zero mark is the test's own";
  EXPECT_EQ(e.Obj("02")->TimeLimit, -1);
  // Test "03" has no entry in the file, so its mark resolves to the exam's 2.5.
  EXPECT_EQ(e.Obj("03")->GetActualMark(), 2.5);
}

// Each case rewrites the same settings file and reloads the same set. Every expectation therefore
// also checks that a reload replaces what the previous case had read.
TEST_F(ExamsTest, SettingsAreReadSafely) {
  struct Case {
    const char* what;
    const char* attributes;  // of the ExamInformation element of exam "Bai1"
    std::string input, output, checker;
    double mark;
  } cases[] = {
      {"another exam's settings are ignored", R"(Name="Bai2" InputFile="x" Mark="5")", "Bai1.INP", "Bai1.OUT",
       "Diff.dll", 1},
      {"no name is another exam's name", R"(InputFile="x")", "Bai1.INP", "Bai1.OUT", "Diff.dll", 1},
      {"an unknown checker becomes the first", R"(Name="Bai1" EvaluatorName="Nope.dll")", "Bai1.INP", "Bai1.OUT",
       "Diff.dll", 1},
      {"a bad number keeps the default", R"(Name="Bai1" Mark="lots" TimeLimit="1,5")", "Bai1.INP", "Bai1.OUT",
       "Diff.dll", 1},
      {"a file list leaving the folder is refused", R"(Name="Bai1" InputFile="../../etc/passwd" OutputFile="a|/tmp/x")",
       "Bai1.INP", "Bai1.OUT", "Diff.dll", 1},
      {"blanks and empty items in a list are no escape", R"(Name="Bai1" InputFile=" a.inp | b.inp " OutputFile="")",
       " a.inp | b.inp ", "", "Diff.dll", 1},
  };
  tree.AddExam("Bai1", {"01"});
  for (const Case& c : cases) {
    // Only the root element, carrying the case's attributes, is written; no test entries are
    // needed for these checks.
    tree.WriteExamSettings("Bai1", std::string("<ExamInformation ") + c.attributes + "/>");
    Load();
    const TExamInfo& e = *set.Obj("Bai1");
    // "1,5" is refused as a number, the same way the decimal reader refuses a comma. "lots" is
    // refused too, and the mark stays at its default of 1.
    EXPECT_EQ(e.InputFile, c.input) << c.what;
    EXPECT_EQ(e.OutputFile, c.output) << c.what;
    EXPECT_EQ(e.EvaluatorName, c.checker) << c.what;
    EXPECT_EQ(e.Mark, c.mark) << c.what;
  }

  // Clear empties the set but keeps it in place, unlike reset. With no checker to fall back to, an
  // unknown name cannot be swapped for the first one and stays as read.
  Checkers->Clear();
  tree.WriteExamSettings("Bai1", R"(<ExamInformation Name="Bai1" EvaluatorName="Nope.dll"/>)");
  Load();
  EXPECT_EQ(set.Obj("Bai1")->EvaluatorName, "Nope.dll") << "with no checker loaded the name stays as read";
}

TEST_F(ExamsTest, SettingsFileIsFoundIgnoringLetterCase) {
  tree.AddExam("Bai1");
  // The settings file is written as "settings.CFG", yet it is still found and read.
  tree.WriteExamSettings("Bai1", R"(<ExamInformation Name="Bai1" Mark="3"/>)", "settings.CFG");
  Load();
  EXPECT_EQ(set.Obj("Bai1")->Mark, 3);
  set.Obj("Bai1")->Mark = 4;
  // Saving writes over the file that was found, under its existing name. If it wrote a second file
  // whose name differs only in case, the two could disagree about the exam's settings.
  set.Obj("Bai1")->FileSave();
  EXPECT_FALSE(testing::Exists(tree.TasksDir() + "/Bai1/Settings.cfg")) << "the existing file is replaced";
  Load();
  EXPECT_EQ(set.Obj("Bai1")->Mark, 4);
}

// A damaged settings file spoils only its own exam: the exam stays with
// its tests (so that nothing prunes its results) and the jury is told which
// one and why. On a refresh the exam keeps the settings it had.
TEST_F(ExamsTest, BrokenSettingsKeepTheExamAndAreNamed) {
  tree.AddExam("A", {"1"});
  tree.AddExam("B", {"01", "02"});
  tree.AddExam("C", {"1"});
  tree.WriteExamSettings("A", R"(<ExamInformation Name="A" Mark="7"/>)");
  const std::string settings = tree.TasksDir() + "/B/Settings.cfg";
  struct Case {
    const char* what;
    std::string bytes;  // written as they stand
  } cases[] = {
      {"a Boolean that is not one", ""},
      {"not compressed", "<ExamInformation Name=\"B\"/>"},
      {"truncated", ""},
  };
  // UseStdIn="yes" is not accepted as a Boolean. The whole file then counts as unreadable, even
  // though InputFile="half.in" comes before it in the element.
  tree.WriteExamSettings("B", R"(<ExamInformation Name="B" InputFile="half.in" UseStdIn="yes"/>)");
  // Keeps the file's bytes as written, in whatever form the helper writes them, as the first
  // damaged case.
  cases[0].bytes = testing::ReadText(settings);
  tree.WriteExamSettings("B", R"(<ExamInformation Name="B" Mark="2"><TestCase Name="01"/></ExamInformation>)");
  // The first 12 bytes of a valid settings file make a truncated one. The middle case writes
  // plain, uncompressed XML, which must also be refused.
  cases[2].bytes = testing::ReadText(settings).substr(0, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteText(settings, c.bytes);
    // Zeroing the counters lets the check on loaded confirm that this single Load still raises the
    // event once, despite the damage.
    before = loaded = 0;
    // A damaged settings file must not throw out of the load, or every other exam would be lost
    // with it.
    EXPECT_NO_THROW(Load());
    EXPECT_EQ(set.KeyExport(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(set.Obj("A")->Mark, 7) << "the intact exams load whole";
    const TExamInfo& b = *set.Obj("B");
    EXPECT_EQ(TestNames(b), (std::vector<std::string>{"01", "02"}));
    // The "half.in" read before the bad Boolean must not survive. The exam falls back to all
    // defaults, not to a mix of defaults and partly read values.
    EXPECT_EQ(b.InputFile, "B.INP") << "nothing half-read stays";
    EXPECT_FALSE(b.UseStdIn);
    EXPECT_TRUE(b.SettingsMissing);
    // Exactly one problem is reported, for exam B; the intact exams A and C add none.
    ASSERT_EQ(set.LoadProblems().size(), 1u);
    const TLoadProblem& p = set.LoadProblems()[0];
    EXPECT_NE(p.Text.find("Bài thi \"B\": không đọc được file Settings.cfg"), std::string::npos) << p.Text;
    EXPECT_NE(p.Text.find("dùng giá trị mặc định"), std::string::npos) << p.Text;
    EXPECT_NE(p.Text.find("Chi tiết: "), std::string::npos) << p.Text;
    EXPECT_TRUE(p.Lost) << "defaults stand in for settings the folder holds";
  }

  // A refresh keeps what the jury had for the damaged exam.
  for (const char* test : {"01", "02"}) tree.AddTest("B", test, {{"b.in", "1 2\n"}});
  // Clean settings that give test "01" its own mark, so the refresh below can show both exam and
  // test values being kept.
  tree.WriteExamSettings("B", R"(<ExamInformation Name="B" InputFile="b.in" Mark="2" TimeLimit="3">
      <TestCase Name="01" Mark="5"/></ExamInformation>)");
  Load();
  ASSERT_TRUE(set.LoadProblems().empty());
  // Cutting the now-valid file to 40 bytes damages it between two loads.
  testing::WriteText(settings, testing::ReadText(settings).substr(0, 40));
  // On a refresh, an unreadable file keeps the settings held in memory instead of falling back to
  // defaults. That is why the problem is not Lost here.
  set.Refresh();
  const TExamInfo& b = *set.Obj("B");
  EXPECT_EQ(b.InputFile, "b.in");
  EXPECT_EQ(b.TimeLimit, 3);
  EXPECT_EQ(b.Obj("01")->Mark, 5);
  ASSERT_EQ(set.LoadProblems().size(), 1u);
  EXPECT_NE(set.LoadProblems()[0].Text.find("giữ như trước khi cập nhật"), std::string::npos);
  EXPECT_FALSE(set.LoadProblems()[0].Lost);
  set.Refresh();  // each refresh tells its own problems, not the ones before
  EXPECT_EQ(set.LoadProblems().size(), 1u);
}

// Limits beyond what the runner takes would wrap to tiny ones there.
TEST_F(ExamsTest, AbsurdLimitsAreLoweredToTheRunnersLargest) {
  tree.AddExam("Bai1", {"01", "02"});
  // 1e308 seconds is far above the runner's largest time limit. 4096 MB is exactly the largest
  // memory limit and 4294967 seconds exactly the largest time limit, so those two must pass
  // untouched.
  tree.WriteExamSettings("Bai1", R"(<ExamInformation Name="Bai1" TimeLimit="1e308" MemoryLimit="4096">
      <TestCase Name="01" MemoryLimit="1e20"/><TestCase Name="02" TimeLimit="4294967"/></ExamInformation>)");
  Load();
  const TExamInfo& e = *set.Obj("Bai1");
  // The value is lowered to the largest limit, not refused, so the exam can still be judged.
  EXPECT_EQ(e.TimeLimit, kMaxTimeLimit);
  EXPECT_EQ(e.MemoryLimit, 4096) << "the largest itself is no problem";
  EXPECT_EQ(e.Obj("01")->MemoryLimit, kMaxMemoryLimit);
  EXPECT_EQ(e.Obj("02")->TimeLimit, 4294967);
  // Two problems are expected: the exam's time limit and test "01"'s memory limit. Test "02" sits
  // at the limit and adds none.
  ASSERT_EQ(set.LoadProblems().size(), 2u);
  EXPECT_EQ(set.LoadProblems()[0].Text,
            "Bài thi \"Bai1\": giới hạn thời gian 1E308 giây lớn hơn mức chương trình chấm thực hiện được, "
            "dùng mức lớn nhất 4294967 giây.");
  EXPECT_NE(set.LoadProblems()[1].Text.find("Bài thi \"Bai1\", test \"01\": giới hạn bộ nhớ 1E20 MB"),
            std::string::npos);
  // Lowering a limit loses nothing that the folder holds, so the problem is not marked Lost.
  EXPECT_FALSE(set.LoadProblems()[0].Lost);
  // The same from the contest's exam list.
  std::stringstream list;
  list << R"(<Tasks><Exam Name="Bai1" TimeLimit="5e6"/></Tasks>)";
  // The exam list is built in memory and saved to a stream, so StreamLoad receives it in the form
  // it reads.
  TCompressedXML doc;
  doc.LoadXML(list.str(), "Tasks.config");
  std::stringstream packed;
  doc.SaveToStream(packed);
  // The list's 5e6 seconds is also lowered. The exam's earlier time-limit problem is replaced
  // rather than joined: there are still two problems, and the new text shows 5000000, not 1E308.
  set.StreamLoad(packed);
  EXPECT_EQ(set.Obj("Bai1")->TimeLimit, kMaxTimeLimit);
  // Told once, with the value the list gave in place of the folder's.
  ASSERT_EQ(set.LoadProblems().size(), 2u);
  EXPECT_NE(set.LoadProblems()[0].Text.find("test \"01\": giới hạn bộ nhớ 1E20 MB"), std::string::npos);
  EXPECT_EQ(set.LoadProblems()[1].Text,
            "Bài thi \"Bai1\": giới hạn thời gian 5000000 giây lớn hơn mức chương trình chấm thực hiện được, "
            "dùng mức lớn nhất 4294967 giây.");
}

// Limits and marks no run or total can use are named at load, one line
// per exam, and kept as they are; the -1 that means "the exam's" is no
// problem. An exam list read after the folders tells them afresh.
TEST_F(ExamsTest, UnusableLimitsAndMarksAreNamedAndKept) {
  // Each pair is an exam name and the rest of its settings text. Entries that end in ">" close
  // their own root element and may hold test entries.
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"Zero", R"(TimeLimit="0")"},
      {"Negative", R"(TimeLimit="-5" MemoryLimit="0")"},
      {"Tests", R"(MemoryLimit="-1"><TestCase Name="01" TimeLimit="0"/><TestCase Name="02" MemoryLimit="0"/>
                   <TestCase Name="03" Mark="-1" TimeLimit="-1" MemoryLimit="-1"/></ExamInformation>)"},
      {"Huge", R"(Mark="1e308")"},
      {"Sunk", R"(Mark="-1e308")"},
      {"Deep", R"(Mark="-5e15")"},  // three tests
      {"Summed", R"(><TestCase Name="01" Mark="1e16"/></ExamInformation>)"},
      {"Fine", R"(TimeLimit="0.001" MemoryLimit="1"><TestCase Name="01" Mark="0" TimeLimit="2"/></ExamInformation>)"},
  };
  for (const auto& [exam, attributes] : settings) {
    tree.AddExam(exam, {"01", "02", "03"});
    const std::string xml = std::string(R"(<ExamInformation Name=")") + exam + "\" " + attributes;
    // Adds "/>" only when the attributes leave the root element open.
    tree.WriteExamSettings(exam, xml.ends_with(">") ? xml : xml + "/>");
  }
  Load();
  std::vector<std::string> texts;
  for (const TLoadProblem& p : set.LoadProblems()) {
    texts.push_back(p.Text);
    // None of these problems is Lost, because every value is kept as read.
    EXPECT_FALSE(p.Lost) << p.Text;
  }
  const std::string fix = ". Hãy sửa cấu hình của bài thi.";
  const std::string tooLarge = " quá lớn, tổng điểm không còn tính chính xác được (phải nhỏ hơn 9007199254740992)";
  const std::string tooSmall = " quá nhỏ, tổng điểm không còn tính chính xác được (phải lớn hơn -9007199254740992)";
  // One line per exam, in exam-name order, with that exam's issues joined by "; ". "Fine" gives
  // none: 0.001 seconds, 1 MB and a zero test mark are all usable. "Deep" shows how totals are
  // worked out: -5e15 times three tests is -1.5e16, below -9007199254740992. "Tests" shows that -1
  // means "the exam's" only on a test, not on the exam.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Bài thi \"Deep\": điểm thấp nhất của bài -1.5E16" + tooSmall + fix,
                       "Bài thi \"Huge\": điểm mỗi test 1E308" + tooLarge + fix,
                       "Bài thi \"Negative\": giới hạn thời gian -5 giây: chấm không giới hạn thời gian; giới hạn bộ "
                       "nhớ 0 MB: chấm không giới hạn bộ nhớ" + fix,
                       "Bài thi \"Summed\": điểm tối đa của bài 1E16" + tooLarge + fix,
                       "Bài thi \"Sunk\": điểm mỗi test -1E308" + tooSmall + fix,
                       "Bài thi \"Tests\": giới hạn bộ nhớ -1 MB: chấm không giới hạn bộ nhớ; test \"01\" có giới "
                       "hạn thời gian riêng 0 giây: test đó luôn bị quá thời gian; test \"02\" có giới hạn bộ nhớ "
                       "riêng 0 MB: test đó chấm không giới hạn bộ nhớ" + fix,
                       "Bài thi \"Zero\": giới hạn thời gian 0 giây: mọi test đều bị quá thời gian" + fix}));
  // The values named as problems are still stored unchanged.
  EXPECT_EQ(set.Obj("Zero")->TimeLimit, 0);
  EXPECT_EQ(set.Obj("Negative")->TimeLimit, -5);
  EXPECT_EQ(set.Obj("Huge")->Mark, 1e308);
  EXPECT_EQ(set.Obj("Sunk")->Mark, -1e308);
  EXPECT_EQ(set.Obj("Tests")->Obj("01")->TimeLimit, 0);

  // The exam list mends one exam and spoils another.
  TCompressedXML doc;
  // Through the exam list, "Zero" gets a usable time limit of 1, and "Fine" gets a memory limit of
  // 0, which must now be named.
  doc.LoadXML(R"(<Tasks><Exam Name="Zero" TimeLimit="1"/><Exam Name="Fine" MemoryLimit="0"/></Tasks>)", "Tasks.config");
  std::stringstream packed;
  doc.SaveToStream(packed);
  set.StreamLoad(packed);
  texts.clear();
  for (const TLoadProblem& p : set.LoadProblems()) texts.push_back(p.Text);
  // There were seven problems before this load. "Zero"'s line goes away and "Fine"'s line is
  // added, leaving seven.
  EXPECT_EQ(texts.size(), 7u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "Bài thi \"Fine\": giới hạn bộ nhớ 0 MB: chấm không giới hạn bộ nhớ" + fix), 1);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("\"Zero\"") != t.npos; }),
            0);
}

// Exams each within exact totals whose sum is not: the contest is named,
// beside whatever else is named of an exam, and whichever sign takes the
// sum out of range. An exam named for its own marks already tells it.
TEST_F(ExamsTest, AContestTotalTooLargeForExactSumsIsNamed) {
  const std::string told = ", tổng điểm không còn tính chính xác được (phải ";
  const std::string fix = ". Hãy sửa điểm trong cấu hình các bài thi.";
  struct TCase {
    const char* Why;
    std::vector<std::pair<const char*, const char*>> Exams;  // name, attributes
    std::vector<std::string> Texts;
  };
  // Each exam's mark stays under 2^53 (9007199254740992), but 5e15 + 5e15 = 1e16 goes over. With
  // opposite signs, the highest total is 5e15 + 3e15 = 8e15 and the lowest is -5e15, so both stay
  // in range.
  const TCase cases[] = {
      {"two halves", {{"A", R"(Mark="5e15")"}, {"B", R"(Mark="5e15")"}},
       {"Tổng điểm tối đa của các bài thi 1E16 quá lớn" + told + "nhỏ hơn 9007199254740992)" + fix}},
      {"beside another exam's limit", {{"A", R"(Mark="5e15")"}, {"B", R"(Mark="5e15")"}, {"C", R"(TimeLimit="0")"}},
       {"Bài thi \"C\": giới hạn thời gian 0 giây: mọi test đều bị quá thời gian. Hãy sửa cấu hình của bài thi.",
        "Tổng điểm tối đa của các bài thi 1E16 quá lớn" + told + "nhỏ hơn 9007199254740992)" + fix}},
      {"negative halves", {{"A", R"(Mark="-5e15")"}, {"B", R"(Mark="-5e15")"}},
       {"Tổng điểm thấp nhất của các bài thi -1E16 quá nhỏ" + told + "lớn hơn -9007199254740992)" + fix}},
      {"opposite signs stay within", {{"A", R"(Mark="5e15")"}, {"B", R"(Mark="-5e15")"}, {"C", R"(Mark="3e15")"}}, {}},
      {"an exam already named", {{"A", R"(Mark="1e308")"}, {"B", R"(Mark="5e15")"}},
       {"Bài thi \"A\": điểm mỗi test 1E308 quá lớn" + told + "nhỏ hơn 9007199254740992). Hãy sửa cấu hình của bài thi."}},
  };
  // Each case uses a fresh tree and a fresh set, so the contest totals of one case cannot carry
  // into the next.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Why);
    TContestTree fresh;
    for (const auto& [exam, attributes] : c.Exams) {
      fresh.AddExam(exam, {"01"});
      fresh.WriteExamSettings(exam, std::string(R"(<ExamInformation Name=")") + exam + "\" " + attributes + "/>");
    }
    // Made inside the test body, so the checkers the fixture installed are already in place.
    TExamSet exams;
    exams.SetDir(fresh.TasksDir());
    std::vector<std::string> texts;
    for (const TLoadProblem& p : exams.LoadProblems()) texts.push_back(p.Text);
    EXPECT_EQ(texts, c.Texts);
  }
}

// A damaged exam element of the exam list spoils only its own exam.
TEST_F(ExamsTest, ADamagedExamInTheListKeepsItsSettings) {
  tree.AddExam("A", {"1"});
  tree.AddExam("B", {"1"});
  Load();
  TCompressedXML doc;
  // UseStdIn="maybe" damages exam A's element only. B's mark of 9, later in the same list, must
  // still be applied.
  doc.LoadXML(R"(<Tasks><Exam Name="A" InputFile="x.in" UseStdIn="maybe"/><Exam Name="B" Mark="9"/></Tasks>)",
              "Tasks.config");
  std::stringstream packed;
  doc.SaveToStream(packed);
  EXPECT_NO_THROW(set.StreamLoad(packed));
  // None of A's element is applied, not even the InputFile that comes before the bad Boolean, so A
  // keeps the value it had before the list was read.
  EXPECT_EQ(set.Obj("A")->InputFile, "A.INP");
  EXPECT_EQ(set.Obj("B")->Mark, 9);
  ASSERT_EQ(set.LoadProblems().size(), 1u);
  EXPECT_NE(set.LoadProblems()[0].Text.find("Bài thi \"A\""), std::string::npos);
}

// An exam folder without a test folder would judge every program to 0
// without a word: loading names it, whether or not it holds files.
TEST_F(ExamsTest, AnExamWithoutTestsIsNamed) {
  tree.AddExam("A", {"1"});
  tree.AddExam("Files");
  // The files sit directly in the exam folder instead of in a test subfolder, so they do not make
  // a test.
  testing::WriteText(tree.TasksDir() + "/Files/Files.INP", "1 2\n");  // the test's files, one level too high
  testing::WriteText(tree.TasksDir() + "/Files/Files.OUT", "3\n");
  tree.AddExam("Empty");
  Load();
  EXPECT_EQ(set.KeyExport(), (std::vector<std::string>{"A", "Empty", "Files"})) << "kept, for their results' sake";
  std::vector<std::string> texts;
  for (const TLoadProblem& p : set.LoadProblems()) texts.push_back(p.Text);
  const std::string tail = "\" không có test nào: mỗi test là một thư mục con của thư mục bài thi, chứa file input và "
                           "file kết quả của test";
  // Only exams without tests are named, in name order. "A", which has a test folder, adds nothing.
  EXPECT_EQ(texts, (std::vector<std::string>{"Bài thi \"Empty" + tail, "Bài thi \"Files" + tail}));
}

// Test files named otherwise than the exam's settings say (input.txt and
// output.txt where SUM.INP and SUM.OUT are expected): every program would
// be judged without its input or against no answer. Each missing name is
// told once per exam, with how many tests lack it and the first of them;
// a file found in another letter case counts, as the run finds it so.
TEST_F(ExamsTest, TestFilesTheSettingsDoNotFindAreNamed) {
  tree.AddExam("GOOD", {"1", "2"});
  // "good.inp" and "Good.Out" match GOOD.INP and GOOD.OUT ignoring letter case, so GOOD adds no
  // problem.
  tree.AddTest("GOOD", "3", {{"good.inp", "1 2\n"}, {"Good.Out", "3\n"}});
  for (const char* test : {"1", "2", "3"}) tree.AddTest("SUM", test, {{"input.txt", "1 2\n"}, {"output.txt", "3\n"}});
  // SUM's tests 1 to 3 lack SUM.INP and test 4 has it, giving 3 of 4. None of the four has
  // SUM.OUT, giving 4 of 4. The first test named is "1" in both lines.
  tree.AddTest("SUM", "4", {{"SUM.INP", "1 2\n"}, {"output.txt", "3\n"}});
  tree.AddTest("TWO", "1", {{"a.in", "1\n"}, {"TWO.OUT", "1\n"}});
  // Every item of a "|" list is checked on its own. a.in exists, b.in does not, and TWO.OUT
  // exists.
  tree.WriteExamSettings("TWO", R"(<ExamInformation Name="TWO" InputFile="a.in|b.in"/>)");
  Load();
  std::vector<std::string> texts;
  for (const TLoadProblem& p : set.LoadProblems()) {
    texts.push_back(p.Text);
    EXPECT_FALSE(p.Lost) << p.Text;
  }
  const std::string tail = "); tên các file của test phải như cấu hình bài thi ghi";
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Bài thi \"SUM\": 3 trong 4 test không có file input \"SUM.INP\" (thứ nhất là test \"1\"" + tail,
                       "Bài thi \"SUM\": 4 trong 4 test không có file kết quả \"SUM.OUT\" (thứ nhất là test \"1\"" + tail,
                       "Bài thi \"TWO\": 1 trong 1 test không có file input \"b.in\" (thứ nhất là test \"1\"" + tail,
                   }));
}

// Folder names the system cannot judge or cannot tell apart.
TEST_F(ExamsTest, UnusableAndLetterCaseTwinFoldersAreNamed) {
  // The second test folder's name is given in raw bytes.
  tree.AddExam("Good", {"01", "b\xE0i"});
  tree.AddExam("b\xE0i1", {"01"});
  tree.AddExam("bai1", {"01"});
  // "bai1" and "BAI1" differ only in letter case. The one with a settings file wins, even though
  // "BAI1" has more tests. Of "Z" and "z", the one holding a test wins.
  tree.AddExam("BAI1", {"01", "02"});
  tree.WriteExamSettings("bai1", R"(<ExamInformation Name="bai1" Mark="3"/>)");
  tree.AddExam("Z");
  tree.AddExam("z", {"01"});  // the one holding something wins
  Load();
  // Only one exam per case-twin pair is kept, and the folder with unusable bytes in its name is
  // skipped.
  EXPECT_EQ(set.KeyExport(), (std::vector<std::string>{"bai1", "Good", "z"}));
  EXPECT_EQ(set.Obj("BAI1")->Mark, 3) << "the folder with its settings is the one used";
  // One test means the "bai1" folder is the one in use; "BAI1" holds two.
  EXPECT_EQ(set.Obj("BAI1")->Count(), 1);
  EXPECT_EQ(TestNames(*set.Obj("Good")), std::vector<std::string>{"01"});
  std::vector<std::string> texts;
  for (const TLoadProblem& p : set.LoadProblems()) {
    texts.push_back(p.Text);
    // A skipped folder's contents are not used at all, so every one of these problems is Lost.
    EXPECT_TRUE(p.Lost);
  }
  ASSERT_EQ(texts.size(), 4u);
  // rfind with position 0 checks whether the text starts with the prefix. The message shows the
  // bad bytes escaped, not raw.
  EXPECT_EQ(texts[0].rfind("Bỏ qua thư mục bài thi \"b\\xE0i1\": tên thư mục không phải UTF-8", 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("Các thư mục bài thi \"BAI1\", \"bai1\" chỉ khác nhau ở chữ hoa, chữ thường "
                           "nên chỉ dùng được một: dùng thư mục \"bai1\", bỏ qua \"BAI1\".", 0),
            0u)
      << texts[1];
  EXPECT_NE(texts[2].find("dùng thư mục \"z\", bỏ qua \"Z\""), std::string::npos) << texts[2];
  EXPECT_EQ(texts[3].rfind("Bỏ qua thư mục test của bài thi \"Good\" \"b\\xE0i\"", 0), 0u) << texts[3];
}

TEST_F(ExamsTest, WrongRootElementReadsNothing) {
  tree.AddExam("Bai1");
  // The root element's name is matched exactly, letter case included. A root named otherwise is
  // skipped, and the mark stays at its default of 1.
  tree.WriteExamSettings("Bai1", R"(<examinformation Name="Bai1" Mark="3"/>)");
  Load();
  EXPECT_EQ(set.Obj("Bai1")->Mark, 1);
}

TEST_F(ExamsTest, SavedSettingsLoadBackWithTheDocumentedLayout) {
  tree.AddExam("Bai1", {"01", "02"});
  Load();
  TExamInfo& e = *set.Obj("Bai1");
  e.InputFile = "a.inp|b.inp";
  e.UseStdOut = true;
  e.EvaluatorName = "Exact.dll";
  e.Mark = 0.1;
  e.TimeLimit = 2.5;
  e.MemoryLimit = 64;
  e.Obj("02")->Mark = 3;
  e.Obj("02")->TimeLimit = 0.25;
  e.FileSave();

  const std::string file = tree.TasksDir() + "/Bai1/Settings.cfg";
  EXPECT_EQ(testing::ReadText(file).substr(0, 1), "\x78") << "a zlib stream";
  pugi::xml_document doc;
  // ReadCompressedXML inflates the saved file back into XML text before it is parsed.
  ASSERT_TRUE(doc.load_string(ReadCompressedXML(file).c_str()));
  const pugi::xml_node root = doc.child("ExamInformation");
  std::string attributes;
  // Concatenating the attributes in document order pins both their names and their order. Booleans
  // are written as "true" and "false", and 0.1 is written as "0.1".
  for (const pugi::xml_attribute a : root.attributes()) attributes += std::string(a.name()) + "=" + a.value() + " ";
  EXPECT_EQ(attributes,
            "Name=Bai1 InputFile=a.inp|b.inp UseStdIn=false OutputFile=Bai1.OUT UseStdOut=true "
            "EvaluatorName=Exact.dll Mark=0.1 TimeLimit=2.5 MemoryLimit=64 ");
  std::string tests;
  for (const pugi::xml_node t : root.children()) {
    tests += std::string(t.name()) + ":";
    for (const pugi::xml_attribute a : t.attributes()) tests += std::string(a.value()) + ",";
  }
  // Each test entry is written as TestCase with Name, Mark, TimeLimit and MemoryLimit in that
  // order, with -1 where the test has no value of its own.
  EXPECT_EQ(tests, "TestCase:01,-1,-1,-1,TestCase:02,3,0.25,-1,");

  // A second set reads the folder from disk alone, so this load sees only what was saved.
  TExamSet again;
  again.SetDir(tree.TasksDir());
  const TExamInfo& r = *again.Obj("Bai1");
  EXPECT_EQ(r.InputFile, e.InputFile);
  EXPECT_EQ(r.UseStdOut, true);
  EXPECT_EQ(r.EvaluatorName, "Exact.dll");
  EXPECT_EQ(r.Mark, 0.1);
  EXPECT_EQ(r.TimeLimit, 2.5);
  EXPECT_EQ(r.MemoryLimit, 64);
  EXPECT_EQ(r.Obj("02")->Mark, 3);
  EXPECT_EQ(r.Obj("02")->TimeLimit, 0.25);
  EXPECT_EQ(r.Obj("01")->Mark, -1);
}

TEST_F(ExamsTest, SettingsNumbersStayEnUsUnderADecimalComma) {
  // Sets a locale whose decimal separator is a comma for this test; the settings must still be
  // written and read with a point.
  VELKOR_REQUIRE_COMMA_LOCALE(comma);
  tree.AddExam("Bai1", {"01"});
  Load();
  set.Obj("Bai1")->TimeLimit = 0.5;
  set.Obj("Bai1")->Obj("01")->Mark = 1234.5;
  set.Obj("Bai1")->FileSave();
  const std::string text = ReadCompressedXML(tree.TasksDir() + "/Bai1/Settings.cfg");
  EXPECT_NE(text.find("TimeLimit=\"0.5\""), std::string::npos) << text;
  // 1234.5 also shows that no thousands separator is written.
  EXPECT_NE(text.find("Mark=\"1234.5\""), std::string::npos) << text;
  Load();
  EXPECT_EQ(set.Obj("Bai1")->TimeLimit, 0.5);
  EXPECT_EQ(set.Obj("Bai1")->Obj("01")->Mark, 1234.5);
}

TEST_F(ExamsTest, RefreshKeepsTheJurysChoicesAndRereadsTheRest) {
  tree.AddExam("Bai1", {"01"});
  tree.AddExam("Bai2");
  tree.WriteExamSettings("Bai1", R"(<ExamInformation Name="Bai1" InputFile="disk.inp" Mark="2"/>)");
  Load();
  TExamInfo* e = set.Obj("Bai1");
  e->Enabled = false;
  e->Mark = 5;
  e->TimeLimit = 3;
  e->MemoryLimit = 128;
  e->InputFile = "memory.inp";
  e->UseStdIn = true;
  e->Obj("01")->Mark = 9;
  // Between the load and the refresh, Bai2 disappears, Bai3 appears and Bai1 gains test "02".
  tree.Remove("Tasks/Bai2");
  tree.AddExam("Bai3", {"01"});
  tree.AddTest("Bai1", "02");

  before = loaded = 0;
  set.Refresh();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(set.KeyExport(), (std::vector<std::string>{"Bai1", "Bai3"}));
  e = set.Obj("Bai1");
  // Enabled and the mark and limits keep the jury's in-memory values, for example mark 5 although
  // the disk says 2. The file names and UseStdIn are read from disk again.
  EXPECT_FALSE(e->Enabled);
  EXPECT_EQ(e->Mark, 5);
  EXPECT_EQ(e->TimeLimit, 3);
  EXPECT_EQ(e->MemoryLimit, 128);
  EXPECT_EQ(e->InputFile, "disk.inp");
  EXPECT_FALSE(e->UseStdIn);
  EXPECT_EQ(TestNames(*e), (std::vector<std::string>{"01", "02"}));
  // Test values are re-read from the folder, so the mark 9 set in memory is lost on refresh.
  EXPECT_EQ(e->Obj("01")->Mark, -1) << "test overrides come from the folder again";
  EXPECT_TRUE(set.Obj("Bai3")->Enabled);
  // The exam kept across the refresh still points to this set as its Owner.
  EXPECT_EQ(e->Owner, &set);
}

TEST_F(ExamsTest, AMissingFolderEmptiesTheSetAndStillRaisesTheEvents) {
  tree.AddExam("Bai1");
  Load();
  before = loaded = 0;
  // Both a folder that does not exist and an empty path leave an empty set with an empty Dir().
  for (const std::string& dir : {tree.TasksDir() + "/nonexistent", std::string()}) {
    set.SetDir(dir);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.Dir(), "");
  }
  // The events are raised even when there is nothing to load, so listeners still see each load
  // begin and end.
  EXPECT_EQ(before, 2);
  EXPECT_EQ(loaded, 2);
  // A refresh with no folder still raises the loaded event.
  set.Refresh();
  EXPECT_EQ(loaded, 3);
}

TEST_F(ExamsTest, TheExamListDocumentCarriesEveryExam) {
  tree.AddExam("Bai1", {"01"});
  tree.AddExam("Bai2");
  Load();
  set.Obj("Bai1")->Mark = 7;
  set.Obj("Bai1")->Obj("01")->MemoryLimit = 32;
  set.Obj("Bai2")->OutputFile = "res.txt";
  const std::string file = tree.Path("Tasks.config");
  // The exam list is written both to a file and to a stream, so the file load and the stream load
  // below can each be checked.
  set.FileSave(file);
  std::stringstream stream;
  set.StreamSave(stream);

  TExamSet other;
  // Bai0 is added after the save, so the document knows nothing of it.
  tree.AddExam("Bai0");
  other.SetDir(tree.TasksDir());
  other.FileLoad(file);
  // A document only updates exams found in the folder. Bai0 gets defaults, and the count stays at
  // the three folders.
  EXPECT_EQ(other.Count(), 3) << "a document creates no exam";
  EXPECT_EQ(other.Obj("Bai1")->Mark, 7);
  EXPECT_EQ(other.Obj("Bai1")->Obj("01")->MemoryLimit, 32);
  EXPECT_EQ(other.Obj("Bai2")->OutputFile, "res.txt");
  EXPECT_EQ(other.Obj("Bai0")->Mark, 1);

  TExamSet fromStream;
  fromStream.SetDir(tree.TasksDir());
  fromStream.StreamLoad(stream);
  EXPECT_EQ(fromStream.Obj("Bai2")->OutputFile, "res.txt");

  testing::WriteText(file, "garbage");
  // A whole list that cannot be read throws. Compare a single damaged element in the list, which
  // only spoils its own exam.
  EXPECT_THROW(other.FileLoad(file), EXMLError);
}

TEST_F(ExamsTest, PlaceholdersAndLooseExamsNeverCrash) {
  TExamSet fresh;  // made after the checkers, as start-up orders it
  // ObjX makes an exam that no folder backs. Its Owner is null, and its Dir is its name after an
  // empty folder, "/Q".
  TExamInfo* q = fresh.ObjX("Q");
  EXPECT_EQ(q->Owner, nullptr);
  EXPECT_EQ(q->Dir(), "/Q");
  EXPECT_EQ(q->EvaluatorName, "Diff.dll");
  // With no tasks folder there is nowhere to save, so FileSave throws instead of writing
  // elsewhere.
  EXPECT_THROW(q->FileSave(), EXMLError) << "no tasks folder, no settings file";
  TTestInfo* t = q->ObjX("01");
  EXPECT_EQ(t->Owner, nullptr);
  // A loose test still resolves its -1 values, to the defaults of 1 mark and 1024 MB.
  EXPECT_EQ(t->GetActualMark(), 1);
  EXPECT_EQ(t->GetActualMemoryLimit(), 1024);
  EXPECT_EQ(t->Dir(), "/01");
  q->Enabled = false;
  EXPECT_EQ(q->ColumnHeader(), "◯ Q");
}

// Items are separated by "|" and trimmed of blanks, and empty items are allowed. An item is
// refused if it is "..", or if it holds "/" or "\\".
TEST(SafeFileLists, EveryItemMustBeOneComponent) {
  EXPECT_TRUE(IsSafeFileList(""));
  EXPECT_TRUE(IsSafeFileList("a.inp"));
  EXPECT_TRUE(IsSafeFileList("a.inp| b.inp |"));
  EXPECT_FALSE(IsSafeFileList("a.inp|.."));
  EXPECT_FALSE(IsSafeFileList("sub/a.inp"));
  EXPECT_FALSE(IsSafeFileList(" .. "));
  EXPECT_FALSE(IsSafeFileList("a\\b"));
}

}  // namespace
}  // namespace velkor
