// One name in two Unicode forms is one name: a contest whose names come
// typed with combining accents (NFD) in one place and with precomposed
// letters (NFC) in the others is judged by the real engine as if every name
// were typed alike, from its folders and again after save and reopen, and
// the jury's files keep their names on disk.
#include "judging/JudgeEngines.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileUtils.h"
#include "core/SystemInfo.h"
#include "judging/EnvConfig.h"
#include "judging/SubmitU.h"
#include "tests/judging/ContestTree.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TArchiveTrip;
using testing::TContestTree;
using testing::TempFolder;
using testing::WriteText;

// Each name in its precomposed and its decomposed form.
struct TName {
  const char* Nfc;
  const char* Nfd;
};
constexpr TName kExam{"B\u00E0i1", "Ba\u0300i1"};                                     // Bài1
constexpr TName kContestant{"Nguy\u1EC5n V\u0103n \u00C2n", "Nguye\u0302\u0303n Va\u0306n A\u0302n"};  // Nguyễn Văn Ân
constexpr TName kTest{"M\u1ED9t", "Mo\u0323\u0302t"};                                  // Một
constexpr TName kInput{"v\u00E0o.txt", "va\u0300o.txt"};                               // vào.txt
constexpr TName kAnswer{"\u0111\u00E1p.txt", "\u0111a\u0301p.txt"};                    // đáp.txt

constexpr const char* kAddStd = "#!/bin/sh\nread a b\necho $((a + b))\n";

class JudgeEnvironment {
 public:
  static void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    static const char* argv[] = {"judging_names_test"};
    SystemInfoInit(1, argv);
    FileUtilsInit();
    EnvConfig = std::make_unique<TEnvConfig>();
    CheckerSet = std::make_unique<TCheckerSet>();
    // Beside the program, where its unprivileged run has its own copy: the
    // build's may be closed to that account.
    LoadCheckers(*CheckerSet, MyDirD + "~Judgers");
    SetRetrySleep([](std::uint32_t) {});
  }
  static inline std::unique_ptr<TCheckerSet> CheckerSet;
};

// Every path below Root, relative to it, sorted bytewise.
std::vector<std::string> ListTree(const std::string& Root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(Root)) out.push_back(fs::relative(e.path(), Root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Where one name is typed otherwise than everywhere else.
enum TPlace { pNone, pSource, pExamFolder, pTestFolder, pInput, pAnswer, pContestant, pSettingsExam, pSettingsTest };

struct TCase {
  const char* What;
  TPlace Place;
};

class NameForms : public ::testing::TestWithParam<TCase> {
 protected:
  static void SetUpTestSuite() { JudgeEnvironment::Start(); }

  void SetUp() override {
    EnvConfig->ContestHouse = house.Path();
    EnvConfig->ActiveSecurity = false;
  }

  const char* Form(const TName& Name, TPlace Where) const { return GetParam().Place == Where ? Name.Nfd : Name.Nfc; }

  // Exam "Bài1" with tests "Một" (mark 4) and "Hai" (the exam's mark, 3),
  // input "vào.txt" on standard input, answer "đáp.txt" from standard
  // output; contestant "Nguyễn Văn Ân" submits a ready-made program.
  void BuildContest() {
    const std::string exam = Form(kExam, pExamFolder);
    for (const std::string& test : {std::string(Form(kTest, pTestFolder)), std::string("Hai")})
      tree.AddTest(exam, test,
                   {{Form(kInput, pInput), test == "Hai" ? "10 20\n" : "1 2\n"},
                    {Form(kAnswer, pAnswer), test == "Hai" ? "30\n" : "3\n"}});
    tree.WriteExamSettings(exam, std::string("<ExamInformation Name=\"") + Form(kExam, pSettingsExam) +
                                     "\" InputFile=\"" + kInput.Nfc + "\" OutputFile=\"" + kAnswer.Nfc +
                                     "\" UseStdIn=\"1\" UseStdOut=\"1\" EvaluatorName=\"CompareTokens.dll\" "
                                     "Mark=\"3\"><TestCase Name=\"" + Form(kTest, pSettingsTest) +
                                     "\" Mark=\"4\"/></ExamInformation>");
    const std::string dir = tree.AddContestant(Form(kContestant, pContestant));
    const std::string program = dir + "/" + Form(kExam, pSource) + ".exe";
    WriteText(program, kAddStd);
    ::chmod(program.c_str(), 0755);
  }

  // Judges the contestant's exam, named as the jury sees them, and returns
  // the score with the tests' texts.
  double Judge(TContestInfo& Contest, std::string& Detail) {
    TJudgeEngine engine(Contest, compilers, *JudgeEnvironment::CheckerSet);
    TQueue<TJudgePair> pairs;
    TJudgePair pair;
    MakeJudgePair(kContestant.Nfc, kExam.Nfc, pair);
    pairs.Push(pair);
    EXPECT_TRUE(engine.Run(pairs)) << engine.ErrorMsg;
    const TResultC* rc = Contest.ResultSet().Obj(kContestant.Nfc);
    const TResultE* re = rc ? rc->Obj(kExam.Nfc) : nullptr;
    if (!re) return -1;
    Detail = JudgeStateText(re->state);
    for (const TResultT* rt : *re) Detail += " | " + rt->Name() + ": " + rt->EvaluationText;
    return re->Evaluation;
  }

  TContestTree tree;
  TempFolder house;
  TCompilerConfig compilers;
};

TEST_P(NameForms, JudgedAsOneNameFromFoldersAndAfterReopen) {
  BuildContest();
  const std::vector<std::string> onDisk = ListTree(tree.Path(""));
  TContestInfo contest;
  contest.LoadExams(tree.TasksDir());
  contest.LoadContestants(tree.ContestantsDir());
  ASSERT_EQ(contest.ExamSet().Count(), 1);
  ASSERT_EQ(contest.ResultSet().Count(), 1);
  std::string detail;
  EXPECT_EQ(Judge(contest, detail), 7) << detail;
  EXPECT_EQ(ListTree(tree.Path("")), onDisk) << "the jury's folders and files keep their names";

  TempFolder archiveHome;
  const TArchiveTrip trip(archiveHome.Path());
  TContestInfo reopened;
  ASSERT_TRUE(trip.SaveAndReopen(contest, reopened));
  ASSERT_NE(reopened.ResultSet().Obj(kContestant.Nfd), nullptr);
  EXPECT_EQ(reopened.ResultSet().Obj(kContestant.Nfd)->Obj(kExam.Nfd)->Evaluation, 7) << "results kept";
  reopened.ResultSet().Obj(kContestant.Nfc)->Clear();
  EXPECT_EQ(Judge(reopened, detail), 7) << detail;
}

INSTANTIATE_TEST_SUITE_P(
    OneNameInTheOtherForm, NameForms,
    ::testing::Values(TCase{"Alike", pNone}, TCase{"Source", pSource}, TCase{"ExamFolder", pExamFolder},
                      TCase{"TestFolder", pTestFolder}, TCase{"Input", pInput}, TCase{"Answer", pAnswer},
                      TCase{"Contestant", pContestant}, TCase{"SettingsExam", pSettingsExam},
                      TCase{"SettingsTest", pSettingsTest}),
    [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.What); });

// Two folders that look the same but differ in the form of their accents
// are one item: one is used and both are named, as folders that differ
// only in letter case are.
TEST(NameFormsAtLoad, TwoFoldersDifferingOnlyInFormAreNamed) {
  JudgeEnvironment::Start();
  TContestTree tree;
  tree.AddTest(kExam.Nfc, "1");
  tree.AddTest(kExam.Nfd, "1");
  tree.AddTest(kExam.Nfd, "2");
  tree.AddContestant(kContestant.Nfc, {{"x.txt", "1"}});
  tree.AddContestant(kContestant.Nfd);
  TContestInfo contest;
  contest.LoadExams(tree.TasksDir());
  contest.LoadContestants(tree.ContestantsDir());
  EXPECT_EQ(contest.ExamSet().Count(), 1);
  ASSERT_EQ(contest.ResultSet().Count(), 1);
  EXPECT_EQ(contest.ResultSet().ObjI(0)->Name(), kContestant.Nfc) << "the folder holding something";

  // The exam's tests lack their files too: only the folder lines count here.
  std::vector<std::string> texts;
  for (const TLoadProblems* problems : {&contest.ExamSet().LoadProblems(), &contest.ResultSet().LoadProblems()})
    for (const TLoadProblem& p : *problems)
      if (p.Text.rfind("Các thư mục", 0) == 0) texts.push_back(p.Text);
  ASSERT_EQ(texts.size(), 2u);
  for (const std::string& text : texts)
    EXPECT_NE(text.find("chỉ khác nhau ở cách gõ dấu (dấu dựng sẵn hay dấu tổ hợp) và trông giống hệt nhau"),
              std::string::npos)
        << text;
  EXPECT_NE(texts[0].find(std::string("\"") + kExam.Nfd + "\""), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(std::string("\"") + kExam.Nfc + "\""), std::string::npos) << texts[0];
  EXPECT_NE(texts[1].find(std::string("bỏ qua \"") + kContestant.Nfd + "\""), std::string::npos) << texts[1];
  EXPECT_TRUE(testing::Exists(tree.ContestantsDir() + "/" + kContestant.Nfd)) << "nothing is renamed or removed";
}

// Results named in another letter case or accent form than the contest's
// folders (read from a file written by hand or by a system whose names
// ignore case, or kept from an earlier judging) are the contest's own:
// programs that must run under the exam's own name (Python, Java) score as
// those that need not (C), judged again in memory and in a contest opened
// from an archive that stores the other names, and a save keeps the
// folders' names.
TEST(NameFormsInResults, ResultsNamedOtherwiseAreTheContestsOwn) {
  JudgeEnvironment::Start();
  TempFolder house;
  EnvConfig->ContestHouse = house.Path();
  EnvConfig->ActiveSecurity = false;
  const std::string sumPy = "a, b = map(int, input().split())\nprint(a + b)\n";
  const std::string sumC = "#include <stdio.h>\nint main(void) { long a, b; if (scanf(\"%ld %ld\", &a, &b) != 2) "
                           "return 1; printf(\"%ld\\n\", a + b); return 0; }\n";
  const std::string sumJava = "import java.util.Scanner;\npublic class TONG { public static void main(String[] a) { "
                              "Scanner in = new Scanner(System.in); System.out.println(in.nextLong() + in.nextLong()); "
                              "} }\n";
  const std::string exams[] = {"TONG", kExam.Nfc};
  const std::string contestants[] = {"An", kContestant.Nfc};
  TContestTree tree;
  for (const std::string& exam : exams) {
    tree.AddTest(exam, "1", {{exam + ".INP", "1 2\n"}, {exam + ".OUT", "3\n"}});
    tree.AddTest(exam, "2", {{exam + ".INP", "20 22\n"}, {exam + ".OUT", "42\n"}});
  }
  tree.AddContestant("An", {{"TONG.py", sumPy}, {kExam.Nfc + std::string(".c"), sumC}});
  tree.AddContestant(kContestant.Nfc, {{"TONG.java", sumJava}, {kExam.Nfc + std::string(".py"), sumPy}});
  TContestInfo contest;
  contest.LoadExams(tree.TasksDir());
  contest.LoadContestants(tree.ContestantsDir());
  for (const std::string& exam : exams) {
    TExamInfo* e = contest.ExamSet().Obj(exam);
    ASSERT_NE(e, nullptr);
    e->UseStdIn = e->UseStdOut = true;
    e->EvaluatorName = "CompareTokens.dll";
    e->TimeLimit = 20;  // room for the Java runtime's start on a loaded machine
  }
  // Every result named as the folders have them, and scored 2 afresh.
  auto judgeAll = [&](TContestInfo& Contest) {
    for (TResultC* c : Contest.ResultSet())
      for (TResultE* e : *c) {
        e->Clear();
        e->Evaluation = 0;
      }
    TCompilerConfig compilers;
    TJudgeEngine engine(Contest, compilers, *JudgeEnvironment::CheckerSet);
    TQueue<TJudgePair> pairs;
    for (const std::string& contestant : contestants)
      for (const std::string& exam : exams) {
        TJudgePair pair;
        MakeJudgePair(contestant, exam, pair);
        pairs.Push(pair);
      }
    EXPECT_TRUE(engine.Run(pairs)) << engine.ErrorMsg;
    std::vector<std::string> names;
    for (const TResultC* c : Contest.ResultSet()) {
      names.push_back(c->Name());
      for (const TResultE* e : *c) {
        names.push_back(c->Name() + "/" + e->Name());
        std::string detail = JudgeStateText(e->state) + " " + e->EvaluationText;
        for (const TResultT* t : *e) detail += " | " + t->Name() + ": " + t->EvaluationText;
        EXPECT_EQ(e->Evaluation, 2) << c->Name() << "/" << e->Name() << ": " << detail;
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"An", "An/" + exams[1], "An/TONG", contestants[1],
                                               contestants[1] + "/" + exams[1], contestants[1] + "/TONG"}));
  };
  // Results named otherwise, then spelt so in the file as well.
  auto misspell = [&](TResultSet& Results, bool Contestants) {
    if (Contestants) {
      ASSERT_NE(Results.SpellAs("an"), nullptr);
      ASSERT_NE(Results.SpellAs(kContestant.Nfd), nullptr);
    }
    for (TResultC* c : Results)
      for (const char* exam : {"tong", kExam.Nfd}) c->ObjF(exam)->state = jsJudged;
    for (TResultC* c : Results)
      for (const char* exam : {"tong", kExam.Nfd}) c->SpellAs(exam);
  };
  {
    SCOPED_TRACE("in memory");
    misspell(contest.ResultSet(), false);
    judgeAll(contest);
  }

  TempFolder archiveHome;
  const TArchiveTrip trip(archiveHome.Path());
  TContestInfo reopened;
  misspell(contest.ResultSet(), true);
  ASSERT_TRUE(trip.SaveAndReopen(contest, reopened));
  const std::string stored = testing::ReadCompressedXML(reopened.ResultSet().Dir() + "../Contest.result");
  ASSERT_NE(stored.find("ContestantName=\"an\""), std::string::npos) << stored;
  ASSERT_NE(stored.find("ExamName=\"tong\""), std::string::npos) << stored;
  EXPECT_TRUE(reopened.LoadProblems().empty()) << reopened.LoadProblems().front().Text;
  {
    SCOPED_TRACE("opened from the archive");
    judgeAll(reopened);
  }

  TempFolder againHome;
  const TArchiveTrip again(againHome.Path());
  TContestInfo third;
  ASSERT_TRUE(again.SaveAndReopen(reopened, third));
  EXPECT_EQ(third.ResultSet().Obj("An")->Name(), "An");
  EXPECT_EQ(third.ResultSet().Obj("An")->Obj("TONG")->Name(), "TONG");
  EXPECT_EQ(third.ResultSet().Obj("An")->Obj("TONG")->Evaluation, 2) << "the scores kept";
  EXPECT_EQ(third.ResultSet().Obj(kContestant.Nfc)->Obj(kExam.Nfc)->Evaluation, 2);
}

// A submission naming its exam in the other form replaces every earlier
// file of that exam, so no older source in the first form stays beside it
// to be judged in its place.
TEST(NameFormsAtIntake, ASubmissionReplacesTheExamsFilesOfEitherForm) {
  TContestTree tree;
  const std::string dir = tree.AddContestant(kContestant.Nfc, {{std::string(kExam.Nfc) + ".cpp", "old"},
                                                               {std::string(kExam.Nfc) + ".PAS", "older"},
                                                               {std::string(kExam.Nfc) + "2.cpp", "another exam"}});
  const std::string submit = tree.Path("submit");
  const std::string file = submit + "/x[" + kContestant.Nfd + "][" + kExam.Nfd + "].cpp";
  WriteText(file, "new");
  TResultSet results;
  results.SetDir(tree.ContestantsDir());
  results.Refresh();
  TSubmitRec rec;
  ParseSubmitName(file, rec);
  ASSERT_NE(results.Obj(rec.CName), nullptr) << "the known contestant";

  TakeSubmissionIn(rec, *results.Obj(rec.CName));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"$History", std::string(kExam.Nfd) + ".cpp",
                                             std::string(kExam.Nfc) + "2.cpp"}));
  EXPECT_EQ(testing::ReadText(dir + "/" + kExam.Nfd + ".cpp"), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/$History"), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace velkor
