// The application's windows against plain references, offscreen:
// - RunJudge (the judging window around the engine) against the engine
//   alone, on a generated contest of a small static program;
// - ExportToExcel of 500 contestants × 10 exams × 20 tests against a bare
//   libxlsxwriter loop writing the same cells;
// - the result grid of 2000 contestants × 30 exams (repainting its visible
//   part, and UpdateAllGUI after a load) against a QTableView over a
//   QStandardItemModel holding the same texts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "RatioReporter.h"
#include "app/ExcelExportU.h"
#include "app/JudgeU.h"
#include "app/MainUnit.h"
#include "components/LowLevel.h"
#include "components/TrueImages.h"
#include "core/FileUtils.h"
#include "core/SystemInfo.h"
#include "graphics/RasterStartup.h"
#include "graphics_toolkit/RasterToolkitStartup.h"
#include "judging/Checkers.h"
#include "judging/Contests.h"
#include "judging/EnvConfig.h"
#include "judging/Globals.h"
#include "judging/JudgeEngines.h"
#include "judging/Results.h"
#include "toolkit/DesktopOpen.h"

namespace {

namespace fs = std::filesystem;
using namespace velkor;

// The temporary folder main makes with mkdtemp. Every contest, result task folder and workbook the
// benchmarks write lives below it, and main removes it at the end.
fs::path gRoot;

void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// A contest on disk: Contestants × Exams pairs of Tests tests each, every
// contestant with the bench program for every exam.
void MakeJudgedContest(int Contestants, int Exams, int Tests) {
  // With an error code, removing folders that do not exist yet (the first call) does not throw.
  // The error is ignored.
  std::error_code ec;
  // Clearing both trees first lets both judging benchmarks call this in turn. Without it,
  // copy_file with default options would fail on the E*.exe files left by the earlier call.
  fs::remove_all(gRoot / "Tasks", ec);
  fs::remove_all(gRoot / "Contestants", ec);
  const std::string tasks = (gRoot / "Tasks").string(), people = (gRoot / "Contestants").string();
  for (int e = 0; e < Exams; ++e)
    for (int t = 0; t < Tests; ++t) {
      // Test folders are numbered from 100: exam 1, test 3 is Tasks/E1/103. Its input and answer
      // both hold "3\n".
      const std::string dir = tasks + "/E" + std::to_string(e) + "/" + std::to_string(100 + t);
      fs::create_directories(dir);
      WriteFile(dir + "/E.INP", std::to_string(t) + "\n");
      WriteFile(dir + "/E.OUT", std::to_string(t) + "\n");
    }
  for (int c = 0; c < Contestants; ++c) {
    // Contestant folders start at C10. Each gets one copy of the bench program per exam, named
    // E0.exe, E1.exe and so on.
    const std::string dir = people + "/C" + std::to_string(10 + c);
    fs::create_directories(dir);
    for (int e = 0; e < Exams; ++e) fs::copy_file(VELKOR_JUDGE_BENCH_PROGRAM, dir + "/E" + std::to_string(e) + ".exe");
  }
  ContestInfo->Reset();
  ContestInfo->LoadExams(tasks);
  ContestInfo->LoadContestants(people);
  // The file names set here must match the E.INP and E.OUT written above. Every exam is checked by
  // CompareTokens.dll.
  for (TExamInfo* exam : ContestInfo->ExamSet()) {
    exam->InputFile = "E.INP";
    exam->OutputFile = "E.OUT";
    exam->EvaluatorName = "CompareTokens.dll";
  }
}

// Contestants are the outer loop, so the pairs come contestant by contestant. For the 10 × 2
// contest that is 20 pairs.
TQueue<TJudgePair> AllPairs() {
  TQueue<TJudgePair> queue;
  for (const TResultC* c : ContestInfo->ResultSet())
    for (const TExamInfo* e : ContestInfo->ExamSet()) queue.Push({c->Name(), e->Name()});
  return queue;
}

void BM_RunJudge(benchmark::State& State) {
  MakeJudgedContest(10, 2, 5);
  for (auto _ : State) {
    // The queue is rebuilt inside each timed iteration in both judging benchmarks, so its cost
    // falls equally on both sides of the ratio.
    TQueue<TJudgePair> queue = AllPairs();
    RunJudge(queue);
  }
}
BENCHMARK(BM_RunJudge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_EngineAlone(benchmark::State& State) {
  MakeJudgedContest(10, 2, 5);
  for (auto _ : State) {
    TQueue<TJudgePair> queue = AllPairs();
    // A fresh engine is built per iteration from the process-wide contest, compiler configuration
    // and checkers, so no state carries over between iterations.
    TJudgeEngine engine(*ContestInfo, *CompilerConfig, *Checkers);
    engine.Run(queue);
  }
}
BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

// Results set through the model: Contestants × Exams judged results of
// Tests tests each, with short verdicts.
void MakeResults(int Contestants, int Exams, int Tests) {
  // The task folders go under ResultTasks, apart from the judging contest's Tasks, and their test
  // folders are numbered from 0.
  ContestInfo->Reset();
  const std::string tasks = (gRoot / "ResultTasks").string();
  for (int e = 0; e < Exams; ++e)
    for (int t = 0; t < Tests; ++t) fs::create_directories(tasks + "/E" + std::to_string(e) + "/" + std::to_string(t));
  ContestInfo->LoadExams(tasks);
  TResultSet& results = ContestInfo->ResultSet();
  for (int c = 0; c < Contestants; ++c) {
    TResultC* rc = results.ObjF("C" + std::to_string(1000 + c));
    for (int e = 0; e < Exams; ++e) {
      TResultE* re = rc->ObjF("E" + std::to_string(e));
      re->state = jsJudged;
      for (int t = 0; t < Tests; ++t) {
        TResultT* rt = re->ObjF(std::to_string(t));
        // A test scores 0 when (c + t) is a multiple of 3. Contestant 0, test 0 gets 0 with "Sai ở
        // dòng 1"; contestant 1, test 0 gets 1 with "Đúng". With one test per exam, as in the
        // grid, every third contestant scores 0 on every exam.
        rt->Evaluation = (c + t) % 3 == 0 ? 0 : 1;
        rt->EvaluationText = rt->Evaluation > 0 ? "Đúng" : "Sai ở dòng 1";
      }
      // Each exam's score is updated after its tests, and the contestant's only after all its
      // exams.
      re->UpdateScore();
    }
    rc->UpdateScore();
  }
}

void BM_ExportToExcel(benchmark::State& State) {
  // 500 × 10 × 20 gives 100000 test results.
  MakeResults(500, 10, 20);
  const std::string file = (gRoot / "export.xlsx").string();
  SetExportTarget(file);
  // The opener ignores its arguments and answers Opened, so the export's last step opens nothing.
  SetDesktopOpener([](const std::string&, const TOpenLater&) { return TOpenAnswer{TOpenState::Opened, ""}; });
  for (auto _ : State) {
    // Removing the file before each export makes every iteration write a new workbook.
    fs::remove(file);
    ExportToExcel();
  }
  SetExportTarget("");
}
BENCHMARK(BM_ExportToExcel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareXlsx(benchmark::State& State) {
  MakeResults(500, 10, 20);
  const std::string file = (gRoot / "bare.xlsx").string();
  for (auto _ : State) {
    lxw_workbook* book = workbook_new(file.c_str());
    lxw_format* number = workbook_add_format(book);
    format_set_num_format(number, "0.00");
    lxw_worksheet* s1 = workbook_add_worksheet(book, "Tổng hợp điểm");
    lxw_worksheet* s2 = workbook_add_worksheet(book, "Chi tiết chấm");
    const TExamSet& exams = ContestInfo->ExamSet();
    // Row 0 of both sheets is left unwritten; data starts at row 1.
    lxw_row_t row = 1, detail = 1;
    for (const TResultC* c : ContestInfo->ResultSet()) {
      worksheet_write_string(s1, row, 0, c->Name().c_str(), nullptr);
      lxw_col_t col = 1;
      // Exam scores fill columns 1 to the exam count, and the contestant's total goes one column
      // after. With 10 exams the total lands in column 11.
      for (const TExamInfo* e : exams) worksheet_write_number(s1, row, col++, c->Obj(e->Name())->Evaluation, number);
      worksheet_write_number(s1, row, col, c->Evaluation, number);
      ++row;
      worksheet_write_string(s2, detail, 0, c->Name().c_str(), nullptr);
      // The detail sheet gets a contestant row, then per exam a row marked "✓ ", then one row per
      // test. Here that is 500 × (1 + 10 × (1 + 20)) = 105500 rows.
      worksheet_write_number(s2, detail++, 3, c->Evaluation, number);
      for (const TResultE* e : *c) {
        worksheet_write_string(s2, detail, 0, c->Name().c_str(), nullptr);
        worksheet_write_string(s2, detail, 1, e->Name().c_str(), nullptr);
        worksheet_write_number(s2, detail, 3, e->Evaluation, number);
        worksheet_write_string(s2, detail++, 4, "✓ ", nullptr);
        for (const TResultT* t : *e) {
          worksheet_write_string(s2, detail, 0, c->Name().c_str(), nullptr);
          worksheet_write_string(s2, detail, 1, e->Name().c_str(), nullptr);
          worksheet_write_string(s2, detail, 2, t->Name().c_str(), nullptr);
          worksheet_write_number(s2, detail, 3, t->Evaluation, number);
          worksheet_write_string(s2, detail++, 4, t->EvaluationText.c_str(), nullptr);
        }
      }
    }
    // The workbook is written to disk and freed only here, so this write falls inside the timing.
    workbook_close(book);
  }
}
BENCHMARK(BM_BareXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kGridContestants = 2000;
constexpr int kGridExams = 30;

// The main window over the loaded results, and a reference view holding the
// texts the grid shows.
struct TGrids {
  // The window is shown while its contest is still empty. The results are loaded after, and
  // UpdateAllGUI then brings the window up to date with them.
  TGrids() {
    // The window starts with a new, empty contest; the results come after.
    form = std::make_unique<TMainForm>();
    form->resize(1200, 800);
    form->show();
    MakeResults(kGridContestants, kGridExams, 1);
    form->UpdateAllGUI();
    reference.setModel(&model);
    // The reference is filled only after UpdateAllGUI, so it copies the texts the grid now shows.
    FillReference();
    // Matching the grid's size makes both viewports render the same area.
    reference.resize(form->MainList->size());
    reference.show();
  }
  void FillReference() {
    TMainListModel* ours = form->MainListModel;
    // Clearing first lets BM_ReferenceFill rebuild all items on every call instead of stacking
    // them.
    model.clear();
    model.setRowCount(ours->rowCount());
    model.setColumnCount(ours->columnCount());
    for (int r = 0; r < ours->rowCount(); ++r)
      for (int c = 0; c < ours->columnCount(); ++c)
        model.setItem(r, c, new QStandardItem(ours->data(ours->index(r, c), Qt::DisplayRole).toString()));
  }
  // Members are destroyed in reverse order: the view, then the model it shows, then the window.
  std::unique_ptr<TMainForm> form;
  QStandardItemModel model;
  QTableView reference;
};

// Freed before the application and the process-wide objects go.
std::unique_ptr<TGrids> gGrids;

TGrids& Grids() {
  // Built on the first grid benchmark's call and shared by all four. Its MakeResults replaces the
  // contest the export benchmarks used.
  if (!gGrids) gGrids = std::make_unique<TGrids>();
  return *gGrids;
}

void BM_GridRepaint(benchmark::State& State) {
  QWidget* viewport = Grids().form->MainList->viewport();
  // One image sized to the viewport is reused by every iteration, so only the painting is timed.
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) viewport->render(&image);
}
BENCHMARK(BM_GridRepaint)->Unit(benchmark::kMillisecond);

void BM_ReferenceRepaint(benchmark::State& State) {
  QWidget* viewport = Grids().reference.viewport();
  QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : State) viewport->render(&image);
}
BENCHMARK(BM_ReferenceRepaint)->Unit(benchmark::kMillisecond);

void BM_UpdateAllGUI(benchmark::State& State) {
  TMainForm* form = Grids().form.get();
  // Repeats UpdateAllGUI over results that no longer change, as after a load.
  for (auto _ : State) form->UpdateAllGUI();
}
BENCHMARK(BM_UpdateAllGUI)->Unit(benchmark::kMillisecond);

void BM_ReferenceFill(benchmark::State& State) {
  for (auto _ : State) Grids().FillReference();
}
BENCHMARK(BM_ReferenceFill)->Unit(benchmark::kMillisecond);

void PrintRatio(RatioReporter& Reporter, const char* Ours, const char* Reference, const char* What, const char* Target) {
  const double ours = Reporter.perIteration[Ours], reference = Reporter.perIteration[Reference];
  // A ratio is printed only when both figures are positive. For example, 110 ms against 100 ms
  // prints 1.10x.
  if (ours > 0 && reference > 0) std::printf("%s: %.2fx (target %s)\n", What, ours / reference, Target);
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is chosen only when the caller set none. It must be set before
  // QApplication is built.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable array.
  char pattern[] = "/tmp/velkor-app-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  gRoot = pattern;
  QApplication application(argc, argv);
  SystemInfoInit(1, const_cast<const char**>(argv));
  FileUtilsInit();
  // The windows' controls draw through the raster library and true images.
  RasterStartup();
  RasterToolkitStartup();
  LowLevel::BindFillLongword();
  TrueImagesStartup();
  InitializeGlobals();
  InitErrorModeAPI();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The reporter keeps each benchmark's time per iteration for the ratios printed below.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "BM_RunJudge", "BM_EngineAlone", "RunJudge / the engine alone", "<= 1.10");
  PrintRatio(reporter, "BM_ExportToExcel", "BM_BareXlsx", "ExportToExcel / bare libxlsxwriter", "<= 2x");
  PrintRatio(reporter, "BM_GridRepaint", "BM_ReferenceRepaint", "grid repaint / QStandardItemModel view", "<= 1.5x");
  PrintRatio(reporter, "BM_UpdateAllGUI", "BM_ReferenceFill", "UpdateAllGUI / QStandardItemModel fill", "<= 1.5x");
  std::fflush(stdout);
  benchmark::Shutdown();
  // The grids go after the benchmarks end and before the globals and graphics shut down. Those
  // shut down in the reverse of their startup order.
  gGrids.reset();
  DoneErrorModeAPI();
  ContestInfo->Reset();
  FinalizeGlobals();
  TrueImagesShutdown();
  RasterToolkitShutdown();
  RasterShutdown();
  std::error_code ec;
  // With an error code, a failed removal does not throw at exit.
  fs::remove_all(gRoot, ec);
  return 0;
}
