// The main window's portable rules on the program's own layouts (read from
// the sources without a screen): which controls each page shows in each
// mode, the file-type page's selection, the recover page's views (grouping,
// ticking, "CheckAll", sorting, the summary), the disk list on a fake device
// layer (arrival, removal, removal while a job runs, tags), and the ends of
// the scan and search workers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "app/language_table.h"
#include "platform/platform.h"
#include "ui/button_ex.h"
#include "ui/disk_list.h"
#include "ui/disk_list_ui.h"
#include "ui/file_type_page.h"
#include "ui/main_pages.h"
#include "ui/progress_jobs.h"
#include "ui/result_views.h"
#include "ui/ui_texts.h"
#include "ui/tests/english_texts.h"
#include "ui/view_texts.h"
#include "uiframework/dialog_builder.h"
#include "uiframework/list.h"
#include "uiframework/paint_manager.h"
#include "uiframework/tree.h"

using namespace DuiLib;
using namespace varnelle;

namespace {

// The layouts are read at run time from the source tree, so VARNELLE_SOURCE_DIR must point at a
// tree that contains ui/skin.
const std::string kSkinDir = std::string(VARNELLE_SOURCE_DIR) + "/ui/skin";

// The main window's layout without a screen; notifications are collected.
struct MainLayout : INotifyUI {
  // Declared before pm, so the texts exist before the layout is built and are destroyed after the
  // paint manager.
  EnglishTexts texts;
  CPaintManagerUI pm;
  CMainControlFactory factory;
  // Copies of every notification in the order they were sent, for tests that route them by hand.
  std::vector<TNotifyUI> sent;

  // Builds skin.xml with the program's own control factory, then sets a 1000x650 client area and
  // lays out. Visibility and positions are settled before any test looks at them.
  MainLayout() {
    pm.SetResourceSource(std::make_shared<CFolderResourceSource>(kSkinDir));
    CDialogBuilder builder;
    BuildError error;
    std::unique_ptr<CControlUI> root = builder.Create("xml\\skin.xml", pm, &factory, error);
    EXPECT_TRUE(root) << error.ToString();
    pm.AttachDialog(std::move(root));
    // The fixture is its own notifier. It stays registered for as long as pm, a member, exists.
    pm.AddNotifier(this);
    pm.SetClientSize(UiSize{1000, 650});
    pm.LayoutIfNeeded();
  }
  void Notify(TNotifyUI& msg) override { sent.push_back(msg); }
  // A missing control counts as a test failure that names it, and null is still returned for the
  // caller to handle.
  CControlUI* Find(const std::string& name) const {
    CControlUI* c = pm.FindControl(name);
    EXPECT_TRUE(c) << name;
    return c;
  }
  template <typename T>
  T* As(const std::string& name, const char* kind) const {
    CControlUI* c = Find(name);
    return c ? static_cast<T*>(c->GetInterface(kind)) : nullptr;
  }
};

// ------------------------------------------------------------------ pages

struct PageCase {
  MainPage page;
  MainMode mode;
  std::vector<const char*> shown;
  std::vector<const char*> hidden;
  // The Messages key whose text Txt1 must show, or null when the case does not check Txt1.
  const char* txt1Key;
};

TEST(MainPages, EachPageShowsItsControlsInEachMode) {
  const PageCase cases[] = {
      {MainPage::Home, MainMode::Recovery, {"SubBar1"}, {"ToolBar2", "ToolBar3", "ToolBtn", "SubBar2", "Txt1", "Txt2"}, nullptr},
      {MainPage::Scan, MainMode::Recovery,
       {"ToolBar2", "ToolBar3", "ToolBtn", "SubBar2", "BtnLoadImage", "BtnAdvanceScan", "BtnScan", "TabFileType", "TabRecover"},
       {"SubBar1", "BtnRecover", "BtnCreateImage", "SelectedFileInfo"}, "MSG0501"},
      {MainPage::Scan, MainMode::Image, {"ToolBar2", "BtnCreateImage"},
       {"BtnLoadImage", "BtnAdvanceScan", "BtnScan", "TabFileType", "TabRecover", "BtnRecover"}, "MSG0212"},
      {MainPage::FileTypes, MainMode::Recovery, {"BtnScan", "ToolBar2"},
       {"BtnAdvanceScan", "BtnLoadImage", "BtnRecover", "SelectedFileInfo"}, "MSG0601"},
      {MainPage::Recover, MainMode::Recovery, {"BtnRecover", "SelectedFileInfo"},
       {"BtnScan", "BtnAdvanceScan", "BtnLoadImage"}, "MSG0801"},
  };
  for (const PageCase& c : cases) {
    MainLayout main;
    // The last argument is the hit count: 0 for this mode-setting call, 7 for the page under test.
    ShowMainPage(main.pm, MainPage::Scan, c.mode, 0);  // the page's own showing follows a mode choice
    ShowMainPage(main.pm, c.page, c.mode, 7);
    // Page and mode are folded into one traced number, so a failing check names its case.
    SCOPED_TRACE(static_cast<int>(c.page) * 10 + static_cast<int>(c.mode));
    EXPECT_EQ(CurrentMainPage(main.pm), c.page);
    for (const char* name : c.shown) EXPECT_TRUE(main.Find(name)->IsVisible()) << name;
    for (const char* name : c.hidden) EXPECT_FALSE(main.Find(name)->IsVisible()) << name;
    if (c.txt1Key) {
      // Compared with UiText rather than a fixed string, so the check holds whatever texts are
      // installed.
      EXPECT_EQ(main.Find("Txt1")->GetText(), UiText("Messages", c.txt1Key));
    }
  }
}

TEST(MainPages, RecoverBannerCountsTheHits) {
  MainLayout main;
  ShowMainPage(main.pm, MainPage::Recover, MainMode::Recovery, 42);
  // The banner is markup with the count between tags, so the test looks for >42< rather than a
  // bare 42.
  EXPECT_NE(main.Find("Txt2")->GetText().find(">42<"), std::string::npos) << main.Find("Txt2")->GetText();
}

// ------------------------------------------------------------ texts

TEST(ViewTexts, SizesDurationsAndDates) {
  // Sizes below 1024 stay whole bytes. From 1024 up they are divided by 1024 per unit and shown
  // with two decimals, so 1536 / 1024 gives 1.50 KB.
  const std::pair<int64_t, const char*> sizes[] = {{0, "0 Bytes"},         {1023, "1023 Bytes"},
                                                   {1024, "1.00 KB"},      {1536, "1.50 KB"},
                                                   {1048576, "1.00 MB"},   {int64_t(1) << 40, "1.00 TB"}};
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.first), s.second);
  // Units change at 60 and 3600 seconds, and only the two largest are shown, so 3600 seconds reads
  // 1 Hour 0 Min with no seconds.
  EXPECT_EQ(DurationText(59), "59 Sec");
  EXPECT_EQ(DurationText(60), "1 Min 0 Sec");
  EXPECT_EQ(DurationText(3599), "59 Min 59 Sec");
  EXPECT_EQ(DurationText(3600), "1 Hour 0 Min");
  platform::LocalTime t;
  t.year = 2013, t.month = 10, t.day = 1, t.hour = 8;
  uint64_t ft = 0;
  ASSERT_TRUE(platform::SystemTimeToFileTime(t, &ft));
  // The day is written without a leading zero, while the hour is padded to two digits.
  EXPECT_EQ(DateText(ft), "2013-10-1 08:00:00");
}

// ---------------------------------------------------------- file types

TEST(FileTypePage, OptionsAndGroupBoxesKeepTheSelection) {
  MainLayout main;
  CFileTypePage page;
  // After Attach, Selected maps each ticked type option by its extension. jpg and mp3 start
  // ticked, and all records how many are ticked at first.
  page.Attach(main.pm);
  ASSERT_TRUE(page.Selected().count("jpg"));
  ASSERT_TRUE(page.Selected().count("mp3"));
  const size_t all = page.Selected().size();
  // The four raw types that once carried a wrong key are there under their own.
  for (const char* key : {"k25", "mrw", "dng", "mqv"}) EXPECT_TRUE(page.Selected().count(key)) << key;

  // at() would throw for a missing key, but the assertion above has already checked jpg.
  COptionUI* jpg = page.Selected().at("jpg");
  // The option is unticked directly, so the page learns of it only through the OnSelectChanged
  // call that follows.
  jpg->Selected(false, false);
  // OnSelectChanged returns true for an option it handles and drops an unticked type from
  // Selected, leaving one fewer.
  EXPECT_TRUE(page.OnSelectChanged(*jpg));
  EXPECT_FALSE(page.Selected().count("jpg"));
  EXPECT_EQ(page.Selected().size(), all - 1);

  // The group box turns the group over: jpg comes back, the other photos go.
  auto* box = main.As<COptionUI>("OptPhotoFile", "Option");
  // Unticking the group box flips each photo option, so jpg, which was off, comes back on and the
  // ones that were on go off.
  box->Selected(false, false);
  // Route the options' own notifications as the window does.
  main.sent.clear();
  EXPECT_TRUE(page.OnSelectChanged(*box));
  for (TNotifyUI& msg : main.sent)
    if (msg.type == "selectchanged" && msg.sender) page.OnSelectChanged(*msg.sender);
  EXPECT_TRUE(page.Selected().count("jpg"));
  EXPECT_FALSE(page.Selected().count("png"));
  // mp3 is in another group, so the photo box leaves it ticked.
  EXPECT_TRUE(page.Selected().count("mp3"));
}

// --------------------------------------------------------- result views

SearchHit Hit(const char* name, uint64_t size, uint32_t seq, uint16_t tag = 'E') {
  SearchHit hit;
  // Zeroing the whole hit first leaves every field not set below at zero, including the name's
  // terminator.
  std::memset(&hit, 0, sizeof hit);
  // Copying at most size - 1 characters after the memset keeps the name ended by a zero.
  std::strncpy(hit.entry.name, name, sizeof hit.entry.name - 1);
  hit.entry.size = size;
  hit.entry.seq = seq;
  hit.entry.volumeTag = tag;
  hit.entry.engineKind = 1;
  const std::u16string path = u"E:\\DCIM\\";
  // The path is copied without its terminator; the zeroes left by the memset end it.
  std::copy(path.begin(), path.end(), hit.path);
  return hit;
}

// Attaches the type page and the result views to one layout. Show passes the type page's current
// selection, so only ticked types get nodes.
struct RecoverPage : MainLayout {
  CFileTypePage types;
  CResultViews views;
  RecoverPage() {
    types.Attach(pm);
    views.Attach(pm);
  }
  void Show(std::vector<ResultFile> files) { views.ShowResults(std::move(files), types.Selected()); }
  CListUI* List() { return As<CListUI>("FileList", "List"); }
  std::string Name(int row) { return static_cast<CListTextElementUI*>(List()->GetRow(row))->GetText(kColName); }
};

// Six hits: three jpg names, one in capitals and one overwritten; an mp3 that is partly
// overwritten; a png of unknown condition; and a name with no extension.
std::vector<ResultFile> SampleFiles() {
  std::vector<ResultFile> files = {
      {Hit("b.jpg", 2048, 1), FileCondition::Intact},    {Hit("A.JPG", 100, 2), FileCondition::Intact},
      {Hit("c.jpg", 5000, 3), FileCondition::Overwritten}, {Hit("song.mp3", 4096, 4), FileCondition::PartlyOverwritten},
      {Hit("p.png", 1, 5), FileCondition::Unknown},      {Hit("notes", 9, 6), FileCondition::Intact},
  };
  return files;
}

TEST(ResultViews, GroupsTheHitsAndListsTheFirstTypeAtOnce) {
  RecoverPage page;
  page.Show(SampleFiles());
  // Hits are grouped by lower-case extension, so A.JPG joins b.jpg and c.jpg under jpg, three in
  // all.
  EXPECT_EQ(page.views.Groups().at("jpg").size(), 3u);
  EXPECT_TRUE(page.views.NodeOfKey("jpg"));
  EXPECT_TRUE(page.views.NodeOfKey("mp3"));
  // notes has no extension, so it falls under the empty key, which gets no node.
  EXPECT_FALSE(page.views.NodeOfKey(""));  // a name without a type has no node
  EXPECT_TRUE(page.Find("NodePhoto")->IsVisible());
  // The photo group counts its jpg and png hits: 3 + 1 = 4.
  EXPECT_EQ(page.Find("NodePhoto")->GetText(), "Photos (4)");
  // The first type, jpg, is listed at once with its three rows.
  ASSERT_EQ(page.List()->GetRowCount(), 3);
  auto* row = static_cast<CListTextElementUI*>(page.List()->GetRow(0));
  // The first row is b.jpg, 2048 bytes, shown as 2.00 KB. The overwritten c.jpg is the third row,
  // so rows keep the hits' order.
  EXPECT_EQ(row->GetText(kColSize), "2.00 KB");
  EXPECT_EQ(row->GetText(kColType), "jpg");
  // The zeroed hits carry no modification time, and such a time is shown as this padded dash text.
  EXPECT_EQ(row->GetText(kColModified), "    ----    ");
  EXPECT_EQ(row->GetText(kColPath), "E:\\DCIM\\");
  EXPECT_EQ(static_cast<CListTextElementUI*>(page.List()->GetRow(2))->GetText(kColCondition), "Overwritten");
  EXPECT_EQ(page.views.NodeOfKey("jpg")->GetText(), "JPG/JPEG (3)");
  // A type node is named by its option, whose text the language gives.
  page.Find("OptPhoto_jpg")->SetText("JPEG-Fotos (.jpg .jpeg)");
  page.views.Relabel();
  EXPECT_EQ(page.views.NodeOfKey("jpg")->GetText(), "JPEG-Fotos (3)");
  // NodeLabel drops the bracketed extension list and adds the count in brackets, so "OGG
  // Files(.ogg)" with 2 becomes "OGG File (2)".
  EXPECT_EQ(CResultViews::NodeLabel("OGG Files(.ogg)", 2), "OGG File (2)");
  EXPECT_EQ(CResultViews::NodeLabel("Bitmap (.bmp)", 1), "Bitmap (1)");
}

TEST(ResultViews, CheckAllTicksWhatCanBeRecoveredAndRowsMoveTheNode) {
  RecoverPage page;
  page.Show(SampleFiles());
  CTreeNodeUI* jpg = page.views.NodeOfKey("jpg");
  CControlUI* checkAll = page.Find("CheckAll");
  // ToggleAll ticks the listed rows that are not Overwritten: b.jpg and A.JPG. 2048 + 100 = 2148
  // bytes, and 2148 / 1024 shows as 2.10 KB.
  page.views.ToggleAll();
  EXPECT_EQ(page.views.TickedCount(), 2u) << "the overwritten file stays unticked";
  // The jpg node is Partial because c.jpg is still unticked.
  EXPECT_EQ(jpg->GetCheckState(), CheckState::Partial);
  EXPECT_TRUE(page.Find("BtnRecover")->IsEnabled());
  EXPECT_EQ(page.Find("SelectedFileInfo")->GetText(), "Ticked: 2.10 KB in 2 files");
  // CheckAll keeps its state as "checked" or "unchecked" in its user data.
  EXPECT_EQ(checkAll->GetUserData(), "checked") << "every file it would tick is ticked";
  // TickRow takes a row index in the shown list; row 2 is c.jpg, which ToggleAll skipped.
  page.views.TickRow(2, true);  // the user may still tick it on its own
  EXPECT_EQ(jpg->GetCheckState(), CheckState::Checked);
  page.views.TickRow(0, false);
  EXPECT_EQ(jpg->GetCheckState(), CheckState::Partial);
  EXPECT_EQ(checkAll->GetUserData(), "unchecked");
  page.views.TickRow(1, false);
  page.views.TickRow(2, false);
  EXPECT_EQ(jpg->GetCheckState(), CheckState::Unchecked);
  EXPECT_EQ(page.views.TickedCount(), 0u);
  EXPECT_FALSE(page.Find("BtnRecover")->IsEnabled());
  // With nothing ticked, the summary shows the MSG0803 text and the recover button is disabled.
  EXPECT_EQ(page.Find("SelectedFileInfo")->GetText(), UiText("Messages", "MSG0803"));
  // Twice "CheckAll": ticked, then nothing.
  page.views.ToggleAll();
  page.views.ToggleAll();
  // From nothing ticked, the first toggle ticks and the second unticks, which leaves zero.
  EXPECT_EQ(page.views.TickedCount(), 0u);
}

TEST(ResultViews, GroupNodeTicksEveryTypeBelowButLeavesOtherListsAlone) {
  RecoverPage page;
  page.Show(SampleFiles());
  auto* photo = page.As<CTreeNodeUI>("NodePhoto", "TreeNode");
  // Ticking the photo group ticks b.jpg, A.JPG and p.png. The jpg rows shown in the list take the
  // tick as well.
  page.views.TickNode(*photo, true);
  EXPECT_EQ(page.views.TickedCount(), 3u);  // b, A, p (c is overwritten)
  EXPECT_TRUE(page.List()->GetRow(0)->IsChecked());
  // The partly overwritten song.mp3 is ticked, so only Overwritten files are held back when a node
  // is ticked.
  page.views.TickNode(*page.views.NodeOfKey("mp3"), true);
  EXPECT_EQ(page.views.TickedCount(), 4u);
  EXPECT_EQ(page.List()->GetRowCount(), 3) << "ticking another node leaves the listed rows";
  const uint32_t firstTicked = page.views.TickedEntries().front().seq;  // a copy of a packed field
  // The first ticked entry is b.jpg, seq 1, so ticked entries follow the hits' order.
  EXPECT_EQ(firstTicked, 1u);
}

TEST(ResultViews, HeadersSortInTheirFirstDirection) {
  RecoverPage page;
  page.Show(SampleFiles());
  // The first click on FileName sorts names ascending, which puts A.JPG first; a second click
  // reverses it, which puts c.jpg first.
  page.views.SortBy(*page.Find("FileName"));
  EXPECT_EQ(page.Name(0), "A.JPG");
  page.views.SortBy(*page.Find("FileName"));
  EXPECT_EQ(page.Name(0), "c.jpg");
  // Size starts descending, so c.jpg at 5000 bytes comes first, and the second click puts A.JPG at
  // 100 bytes first.
  page.views.SortBy(*page.Find("Size"));
  EXPECT_EQ(page.Name(0), "c.jpg") << "size sorts largest first";
  page.views.SortBy(*page.Find("Size"));
  EXPECT_EQ(page.Name(0), "A.JPG");
  page.views.SortBy(*page.Find("Path"));
  // The direction is kept in the header control's tag, read back through intptr_t, where -1 means
  // descending.
  EXPECT_EQ(static_cast<int>(static_cast<intptr_t>(page.Find("Path")->GetTag())), -1);
  page.views.SortBy(*page.Find("Path"));
  EXPECT_EQ(static_cast<int>(static_cast<intptr_t>(page.Find("Path")->GetTag())), -1) << "path always descends";
}

TEST(ResultViews, NoTickedTypeShowsNoNode) {
  RecoverPage page;
  std::map<std::string, COptionUI*> none;
  // An empty selection means no type is ticked, so nothing is grouped into a node or listed, and
  // the photo group stays hidden.
  page.views.ShowResults(SampleFiles(), none);
  EXPECT_FALSE(page.views.NodeOfKey("jpg"));
  EXPECT_EQ(page.List()->GetRowCount(), 0);
  EXPECT_FALSE(page.Find("NodePhoto")->IsVisible());
}

// ------------------------------------------------------------ disk list

class FakeDevices : public IVolumeDevices {
 public:
  std::vector<VolumeDetails> volumes;
  // Hands out a copy of the volumes the test set and always succeeds.
  bool ListVolumes(std::vector<VolumeDetails>* out) override {
    *out = volumes;
    return true;
  }
  // Geometry always fails, so the list must build its rows without it.
  bool GetDiskGeometry(uint32_t, platform::DiskGeometry*) override { return false; }
};

// Builds a 64 MiB NTFS volume starting startMiB MiB into the given disk. Letter 0 leaves it
// unlettered, and the label is also part of the root path.
VolumeDetails Volume(int32_t disk, char16_t letter, uint64_t startMiB, const char16_t* label) {
  VolumeDetails v;
  v.rootPath = u"\\\\?\\Volume{" + std::u16string(label) + u"}\\";
  v.driveLetter = letter;
  v.partitionType = 7;
  v.diskNumber = disk;
  v.partitionNumber = 1;
  // The start in MiB is shifted into bytes, so 65 becomes 65 << 20 = 68157440.
  v.startingOffset = startMiB << 20;
  v.length = 64ull << 20;
  v.totalBytes = v.length;
  v.fileSystemName = u"NTFS";
  v.label = label;
  return v;
}

// An engine that only exists.
class NullEngine : public IFileRecoveryParse {
 public:
  // Raises the shared counter on construction and lowers it on destruction, so a test can see
  // whether an engine is still alive.
  explicit NullEngine(std::atomic<int>* alive) : alive_(alive) { ++*alive_; }
  ~NullEngine() override { --*alive_; }
  WinError OpenImage(const char16_t*, uint16_t) override { return 0; }
  WinError OpenDisk(uint32_t, uint64_t, uint64_t, uint16_t) override { return 0; }
  WinError SetCallbacks(ScanProgressFn, FileProgressFn, void*, int32_t) override { return 0; }
  WinError Scan(const char16_t*) override { return 0; }
  // Every operation returns a fixed code and writes nothing except the zero count in CountFiles.
  WinError ListFolder(const FoundEntry*, uint32_t, std::vector<FoundEntry>*) override { return 0; }
  WinError CountFiles(const FoundEntry*, uint32_t, uint32_t* count) override { *count = 0; return 0; }
  uint64_t GetEntryCount() override { return 0; }
  WinError GetEntryPath(const FoundEntry*, char16_t*, uint32_t) override { return 87; }
  WinError Restore(const FoundEntry*, const char16_t*, uint32_t) override { return 87; }
  int32_t NextFreeExtent(uint64_t*, uint64_t*) override { return 0; }
  WinError SetSearchCallback(SearchProgressFn, void*) override { return 0; }
  int32_t Search(const char16_t*, std::vector<SearchHit>*) override { return 1; }
  WinError LoadAllocationMap() override { return 87; }
  WinError ExtractForPreview(const FoundEntry*, char16_t*, uint8_t*, uint32_t*, PreviewProgressFn, void*) override {
    return 87;
  }

 private:
  std::atomic<int>* alive_;
};

struct DiskListFixture : MainLayout {
  FakeDevices devices;
  std::set<uint32_t> removable;
  // removable is read on every call, so a test can mark a disk removable after the list is built.
  // devices and removable are declared first and exist before disks is constructed.
  CDiskList disks{devices, [this](uint32_t disk) { return removable.count(disk) != 0; }};
  CListUI* list = nullptr;
  DiskListFixture() {
    list = As<CListUI>("DiskList", "List");
    disks.Attach(list);
    // Disk 0 holds C: System at 1 MiB and an unlettered Recovery at 65 MiB, loaded with an Initial
    // refresh.
    devices.volumes = {Volume(0, u'C', 1, u"System"), Volume(0, 0, 65, u"Recovery")};
    disks.RequestRefresh(DiskListRefresh::Initial);
  }
  // Joins each row's first column for failure messages.
  std::string Rows() {
    std::string all;
    for (int i = 0; i < list->GetRowCount(); ++i) all += Text(i) + "\n";
    return all;
  }
  std::string Text(int row) { return static_cast<CListTextElementUI*>(list->GetRow(row))->GetText(0); }
};

TEST(DiskList, DisksArriveAtTheEndAndTheirLastRemovableVolumeIsSelected) {
  DiskListFixture f;
  // Three rows: the disk header and its two volumes.
  ASSERT_EQ(f.list->GetRowCount(), 3) << f.Rows();
  EXPECT_NE(f.Text(0).find("Fixed disk 1"), std::string::npos);
  EXPECT_NE(f.Text(1).find("C:\\ System"), std::string::npos);
  // With no removable disk, the default row is the C: volume.
  EXPECT_EQ(f.disks.DefaultRow(), 1);
  // The image gets a header at row 3 and its own row at 4, and its target's tag is 1001.
  f.disks.AddImage(u"Z:\\images\\card.img", 2048);
  EXPECT_EQ(f.disks.RowAt(4)->target.tag, 1001);
  f.removable.insert(1);
  f.devices.volumes.push_back(Volume(1, u'E', 1, u"CARD"));
  f.devices.volumes.push_back(Volume(1, u'F', 65, u"CARD2"));
  // An Arrival refresh adds only the new disk's volumes. D: on the known disk 0 is left out, which
  // gives 3 + 3 new + 2 image rows = 8.
  f.devices.volumes.push_back(Volume(0, u'D', 129, u"New"));  // a new volume of a known disk waits
  f.disks.RequestRefresh(DiskListRefresh::Arrival);
  ASSERT_EQ(f.list->GetRowCount(), 8);
  EXPECT_NE(f.Text(3).find("Removable disk 2"), std::string::npos) << "before the image files";
  // The selection is F: at row 5, the new disk's last volume, while DefaultRow answers row 4.
  EXPECT_EQ(f.list->GetCurSel(), 5);
  EXPECT_EQ(f.disks.DefaultRow(), 4);
  EXPECT_EQ(f.disks.TargetsOfRow(3).size(), 2u) << "a disk row scans all its volumes";
  EXPECT_NE(f.Text(6).find("Image files"), std::string::npos) << f.Rows();
  // A double click on a disk row folds its volumes away and back.
  EXPECT_TRUE(f.disks.ToggleChildren(3));
  EXPECT_FALSE(f.list->GetRow(4)->IsVisible());
  EXPECT_TRUE(f.list->GetRow(6)->IsVisible()) << "the next header stays";
  EXPECT_TRUE(f.disks.ToggleChildren(3));
  EXPECT_TRUE(f.list->GetRow(5)->IsVisible());
  EXPECT_FALSE(f.disks.ToggleChildren(4)) << "a volume row has nothing beneath";
}

// The list is a tree: rows fold by node, from the keyboard too; hidden image
// files keep their own folding; removing a disk takes its volumes along.
TEST(DiskList, RowsFoldAsATree) {
  DiskListFixture f;
  auto* tree = static_cast<CListExUI*>(f.list->GetInterface("ListEx"));
  ASSERT_NE(tree, nullptr) << "the layout's DiskList is a tree-shaped list";
  f.disks.AddImage(u"Z:\\images\\a.img", 512);
  f.disks.AddImage(u"Z:\\images\\b.img", 512);
  // Both images share one header at row 3, and their rows are its children at level 1.
  ASSERT_EQ(f.list->GetRowCount(), 6) << f.Rows();  // disk, C:, 2:, images, a, b
  EXPECT_EQ(tree->NodeAt(4)->level, 1);
  EXPECT_EQ(tree->NodeAt(4)->parent, tree->NodeAt(3));
  EXPECT_EQ(f.disks.TargetsOfRow(3).size(), 2u) << "the image header scans every image";

  // Image mode hides the image files; back in recovery mode a folded header stays folded.
  f.disks.ToggleChildren(3);
  f.disks.ShowImages(false);
  EXPECT_FALSE(f.list->GetRow(3)->IsVisible());
  f.disks.ShowImages(true);
  EXPECT_TRUE(f.list->GetRow(3)->IsVisible());
  // After the images are shown again, the header is back but its folded child stays hidden.
  EXPECT_FALSE(f.list->GetRow(4)->IsVisible());

  // Left folds the selected row in or goes up to its parent; Right folds out.
  auto key = [&f](int code) {
    UiEvent e;
    e.type = UiEventType::KeyDown;
    e.key = code;
    f.list->DoEvent(e);
    return e.handled;
  };
  // Row 2 is the unlettered Recovery volume of disk 0.
  f.list->SelectItem(2);
  EXPECT_TRUE(key(kKeyLeft));
  EXPECT_EQ(f.list->GetCurSel(), 0) << "from a volume to its disk";
  EXPECT_TRUE(key(kKeyLeft));
  EXPECT_FALSE(f.list->GetRow(1)->IsVisible()) << "the disk folds in";
  EXPECT_TRUE(key(kKeyRight));
  EXPECT_TRUE(f.list->GetRow(1)->IsVisible());
  EXPECT_TRUE(key(kKeyRight));
  EXPECT_EQ(f.list->GetCurSel(), 1) << "into the disk's first volume";

  // Folding a disk whose volume is selected selects the disk.
  f.list->SelectItem(2);
  f.disks.ToggleChildren(0);
  EXPECT_EQ(f.list->GetCurSel(), 0);

  // A removed disk takes its volumes' rows and targets along.
  f.devices.volumes.clear();
  f.disks.RequestRefresh(DiskListRefresh::Removal);
  // With no volumes left, disk 0's rows go, leaving the image header and two images; the targets
  // left are the two images.
  EXPECT_EQ(f.list->GetRowCount(), 3) << f.Rows();
  EXPECT_EQ(f.disks.AllTargets().size(), 2u);
  // The tree keeps only the image header under its root.
  EXPECT_EQ(tree->Root()->children.size(), 1u);
}

TEST(DiskList, RemovalWhileAJobRunsWaitsUntilTheWindowCloses) {
  DiskListFixture f;
  f.removable.insert(1);
  f.devices.volumes.push_back(Volume(1, u'E', 1, u"CARD"));
  f.disks.RequestRefresh(DiskListRefresh::Arrival);
  // Five rows: disk 0, C:, Recovery, the new disk 1 and its E: volume.
  ASSERT_EQ(f.list->GetRowCount(), 5);
  std::atomic<int> alive{0};
  ScanTarget* card = f.disks.TargetsOfRow(4).at(0);
  // Giving the card's target an engine lets the test watch, through alive, whether the removal
  // frees it.
  card->engine = std::make_unique<NullEngine>(&alive);
  f.disks.SetBusy(true);  // the scan window is open
  f.devices.volumes.pop_back();
  f.disks.RequestRefresh(DiskListRefresh::Removal);
  EXPECT_EQ(alive.load(), 1) << "the engine in use is not freed";
  // While busy, the removal is held: the rows stay and the refresh waits.
  EXPECT_EQ(f.list->GetRowCount(), 5);
  EXPECT_TRUE(f.disks.HasPendingRefresh());
  // Clearing busy runs the held refresh. It frees the card's engine and leaves disk 0's three
  // rows.
  f.disks.SetBusy(false);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(f.list->GetRowCount(), 3);
}

TEST(DiskList, NumbersOfUnletteredRowsAreNoLettersAndNotInUse) {
  DiskListFixture f;
  // The unlettered Recovery volume is numbered 2.
  EXPECT_EQ(f.disks.RowAt(2)->target.tag, 2);
  // A 67th row without a letter would be numbered 67 ('C'): the numbering skips letter codes.
  f.devices.volumes.clear();
  // Seventy unlettered volumes on disk 2, starting at 1, 65, 129 and so on MiB.
  for (int i = 0; i < 70; ++i) f.devices.volumes.push_back(Volume(2, 0, 1 + 64ull * i, u"x"));
  f.disks.RequestRefresh(DiskListRefresh::Initial);
  std::set<uint16_t> tags;
  for (ScanTarget* target : f.disks.AllTargets()) {
    // No tag may fall in the ASCII letter ranges, and none may repeat.
    EXPECT_FALSE((target->tag >= 'A' && target->tag <= 'Z') || (target->tag >= 'a' && target->tag <= 'z'))
        << target->tag;
    EXPECT_TRUE(tags.insert(target->tag).second) << "tag " << target->tag << " twice";
  }
  EXPECT_EQ(tags.size(), 70u);
}

// The wheel glides: notches in a row speed it up to 100 pixels a step, a
// notch against the glide starts from what is left, and each glide eases out
// to a stop.
TEST(DiskList, TheWheelGlidesAndSpeedsUp) {
  CWheelGlide glide;
  glide.Notch(true);
  // A first notch glides 10 pixels.
  EXPECT_EQ(glide.Amount(), 10);
  for (int i = 0; i < 20; ++i) glide.Notch(true);
  EXPECT_EQ(glide.Amount(), 100) << "repeated notches stop at 100";
  glide.Notch(false);
  // After twenty-one notches in a row the amount is 100, so a reverse notch must leave something
  // between 1 and 84.
  EXPECT_LT(glide.Amount(), 100 - 16 + 1) << "against the glide: what is left less 16";
  EXPECT_GT(glide.Amount(), 0);
  // Stop clears the glide, so the next notch starts fresh at -10.
  glide.Stop();
  glide.Notch(false);
  EXPECT_EQ(glide.Amount(), -10);
  int steps = 0, moved = 0, last = -1000;
  // Each Step returns the pixels for one step, and the loop ends when a step is 0. Starting from
  // -10, the steps rise toward 0 and sum below zero within twelve steps.
  for (int d = glide.Step(); d != 0; d = glide.Step(), ++steps) {
    EXPECT_GE(d, last) << "the glide slows down";
    last = d;
    moved += d;
  }
  EXPECT_FALSE(glide.Running());
  EXPECT_LT(moved, 0);
  EXPECT_LE(steps, 4 * 3);

  // On the list: a notch over the rows glides them up over timer steps.
  DiskListFixture f;
  // Forty more unlettered volumes on disk 3 overfill the list, so the vertical scroll bar appears.
  for (int i = 0; i < 40; ++i) f.devices.volumes.push_back(Volume(3, 0, 1 + 64ull * i, u"x"));
  f.disks.RequestRefresh(DiskListRefresh::Initial);
  // Showing the scan page makes the disk list visible so layout gives it a size.
  ShowMainPage(f.pm, MainPage::Scan, MainMode::Recovery, 0);
  f.pm.LayoutIfNeeded();
  CListBodyUI* body = f.list->GetBody();
  ASSERT_TRUE(body->IsVScrollVisible());
  // Scrolled to the bottom, so an upward glide has room to move.
  body->SetScrollPos(body->GetScrollRange());
  const int bottom = body->GetScrollPos();
  UiEvent wheel;
  wheel.type = UiEventType::ScrollWheel;
  // One standard wheel notch; a positive delta moves the rows up.
  wheel.wheelDelta = 120;
  body->DoEvent(wheel);
  EXPECT_EQ(body->GetScrollPos(), bottom) << "nothing moves before the first step";
  UiEvent tick;
  tick.type = UiEventType::Timer;
  // Timer events with wParam 10 drive the glide. Twenty are sent to the list, not to its body.
  tick.wParam = 10;
  for (int i = 0; i < 20; ++i) f.list->DoEvent(tick);
  EXPECT_LT(body->GetScrollPos(), bottom);
  // One notch must move less than 60 pixels.
  EXPECT_GT(body->GetScrollPos(), bottom - 60) << "one notch glides a few rows, not a page";
}

// An image of a whole disk is scanned volume by volume, as the command
// line's deep scan does (its live files are never offered as found); an
// image of one volume stays one target. The disk image is a 1 MiB file with
// an MBR naming two partitions (types 0x06 and 0x07): the first holds
// nothing, the second the start of the exFAT fixture card. A partition's row
// names the file system its boot sector shows, else the table's type.
TEST(DiskList, AnImageOfAWholeDiskIsScannedPartitionByPartition) {
  namespace fs = std::filesystem;
  // The folder name carries gtest's random seed, so runs with different seeds do not share files.
  const fs::path folder = fs::temp_directory_path() / ("varnelle-disklist-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(folder);
  std::vector<uint8_t> disk(1 << 20, 0);
  // Writes MBR partition entry index at byte 446 + 16 * index: the type at byte 4, then the first
  // sector and the count, little-endian, at bytes 8 and 12.
  const auto entry = [&disk](int index, uint8_t type, uint32_t first, uint32_t count) {
    uint8_t* e = disk.data() + 446 + 16 * index;
    e[4] = type;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<uint8_t>(first >> (8 * i));
      e[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    }
  };
  // Partition 1 covers sectors 64 to 575 and partition 2 covers 1024 to 1535.
  entry(0, 0x06, 64, 512);
  entry(1, 0x07, 1024, 512);
  disk[510] = 0x55;
  disk[511] = 0xAA;
  std::ifstream card(std::string(VARNELLE_FIXTURE_DIR) + "/exfat-32k.img", std::ios::binary);
  // The fixture's first 256 sectors go to byte 1024 * 512, the start of partition 2.
  ASSERT_TRUE(card.read(reinterpret_cast<char*>(disk.data()) + 1024 * 512, 256 * 512)) << "the exFAT fixture";
  const fs::path diskImage = folder / "disk.img";
  const fs::path plainImage = folder / "plain.img";
  std::ofstream(diskImage, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()), static_cast<std::streamsize>(disk.size()));
  // A plain 64 KiB image of zeroes, with no partition table.
  std::ofstream(plainImage, std::ios::binary) << std::string(65536, '\0');

  DiskListFixture f;
  // AddImage returns the image's row, and the partition and gap rows follow beneath it.
  const int diskRow = f.disks.AddImage(diskImage.u16string(), disk.size());
  const int plainRow = f.disks.AddImage(plainImage.u16string(), 65536);
  // The disk image's partitions and gaps are rows beneath it, shown at once.
  ASSERT_GT(plainRow, diskRow + 2);
  EXPECT_TRUE(f.list->GetRow(diskRow + 1)->IsVisible());
  EXPECT_NE(f.Text(diskRow + 1).find("Partition 1"), std::string::npos) << f.Rows();
  EXPECT_EQ(f.disks.RowAt(diskRow + 1)->kind, DiskListRow::ImageVolume);
  EXPECT_EQ(f.disks.TargetsOfRow(diskRow + 1).size(), 1u) << "one partition can be scanned alone";
  std::map<uint32_t, std::string> fileSystems;  // partition number -> the row's file system
  for (int row = diskRow + 1; row < plainRow; ++row) {
    const DiskListRow* info = f.disks.RowAt(row);
    // Gap rows have no partition number and are skipped.
    if (info->slot.isGap) continue;
    fileSystems[info->slot.number] = info->fileSystem;
    EXPECT_NE(static_cast<CListTextElementUI*>(f.list->GetRow(row))->GetText(1).find(info->fileSystem),
              std::string::npos);
  }
  // Partition 1 is all zeroes, so its name comes from the table's type 0x06. Partition 2 is named
  // from its exFAT boot sector.
  EXPECT_EQ(fileSystems, (std::map<uint32_t, std::string>{{1, "FAT16"}, {2, "exFAT"}}));
  const std::vector<ScanTarget*> volumes = f.disks.TargetsOfRow(diskRow);
  std::set<std::pair<uint64_t, uint64_t>> ranges;
  std::set<uint16_t> tags;
  // Collects each partition target's range and checks that no tag repeats.
  for (const ScanTarget* volume : volumes) {
    ranges.insert({volume->firstSector, volume->sectorCount});
    EXPECT_TRUE(tags.insert(volume->tag).second) << "tag " << volume->tag << " twice";
  }
  EXPECT_TRUE(ranges.count({64, 512}) && ranges.count({1024, 512})) << volumes.size() << " volumes";
  const std::vector<ScanTarget*> plain = f.disks.TargetsOfRow(plainRow);
  ASSERT_EQ(plain.size(), 1u);
  // A sector count of 0 marks a target that covers the whole image.
  EXPECT_EQ(plain[0]->sectorCount, 0u) << "an image without a table is scanned whole";
  // Two fixed-disk volumes, the disk image's volume targets and the plain image: every one is in
  // AllTargets.
  EXPECT_EQ(f.disks.AllTargets().size(), 2u + volumes.size() + 1u) << "search and recovery find every volume's engine";
  std::error_code ignored;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(folder, ignored);
}

// -------------------------------------------------------------- workers

class RecordingWindow : public IProgressWindow {
 public:
  // closed holds the last close code and posted the last message sent to the owner; both are
  // atomic because worker threads write them.
  std::atomic<int> closed{0};
  std::atomic<unsigned> posted{0};
  std::map<std::string, std::string> labels;
  void SetLabel(const std::string& name, const std::string& text) override { labels[name] = text; }
  void ShowLabel(const std::string&, bool) override {}
  void SetProgress(int) override {}
  void PostToOwner(unsigned message) override { posted = message; }
  void Close(int code) override { closed = code; }
};

TEST(ScanWorker, EveryWayOutSetsTheFinishedFlagBeforeClosing) {
  EnglishTexts texts;
  {  // No targets: closed with 1 at once, no message.
    CPopUpJob job;
    RecordingWindow window;
    // With no targets and no engine maker, the worker closes with 1 at once.
    RunScanWorker({}, true, job, window, nullptr);
    EXPECT_TRUE(job.IsFinished());
    EXPECT_EQ(window.closed.load(), 1);
    EXPECT_EQ(window.posted.load(), 0u);
  }
  // Two targets; the second's engine is being made when the user confirms a
  // cancel, and none comes: the window ends with 3 and the waiting user
  // thread goes on.
  std::atomic<int> alive{0};
  ScanTarget first, second;
  first.tag = 'E';
  second.tag = 'F';
  first.isVolume = second.isVolume = true;
  CPopUpJob job;
  RecordingWindow window;
  std::atomic<bool> secondAsked{false};
  // The first target gets a NullEngine. For the second, the maker blocks until a cancel is
  // requested and then returns no engine.
  EngineMaker maker = [&](const ScanTarget& target, bool) -> std::unique_ptr<IFileRecoveryParse> {
    if (&target == &first) return std::make_unique<NullEngine>(&alive);
    secondAsked = true;
    while (!job.IsCancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;
  };
  // The worker runs on its own thread because AskToCancel on this thread waits for it to finish.
  std::thread worker([&] { RunScanWorker({&first, &second}, true, job, window, maker); });
  while (!secondAsked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // AskToCancel returns true only after the worker has finished, and the worker closes with 3
  // without posting anything.
  EXPECT_TRUE(job.AskToCancel([] { return true; }, std::chrono::milliseconds(1)));
  worker.join();
  EXPECT_EQ(window.closed.load(), 3);
  EXPECT_EQ(window.posted.load(), 0u);
  // The stage label already names F:, so the second target's stage is shown before its engine is
  // asked for.
  EXPECT_NE(window.labels["stage"].find("F:"), std::string::npos) << window.labels["stage"];
  // The first target keeps the engine it was given.
  EXPECT_TRUE(first.engine);
}

TEST(SearchWorker, NoScannedTargetEndsAtOnceWithoutResults) {
  EnglishTexts texts;
  CPopUpJob job;
  RecordingWindow window;
  ScanTarget unscanned;
  std::vector<ResultFile> results;
  // The target has no engine from a scan, so the search ends at once, closes with 1 and fills no
  // results.
  RunSearchWorker({&unscanned}, {u"jpg"}, job, window, &results);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(window.closed.load(), 1);
  EXPECT_EQ(window.posted.load(), 0u);
}

TEST(StageTexts, VolumesByLetterOrNumberAndImagesByName) {
  EnglishTexts texts;
  JobStage stage;
  stage.kind = JobKind::Search;
  stage.isVolume = true;
  stage.tag = 'D';
  EXPECT_EQ(StageText(stage), "Searching volume D:");
  // A tag below the letter codes is shown as a bare number, not as a letter with a colon.
  stage.tag = 3;
  EXPECT_EQ(StageText(stage), "Searching volume 3");
  stage.isVolume = false;
  // A target that is not a volume is named by its image file name.
  stage.imageName = u"card.img";
  EXPECT_EQ(StageText(stage), "Searching card.img");
}

}  // namespace
