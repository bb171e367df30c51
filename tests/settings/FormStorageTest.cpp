#include "settings/FormStorage.h"

#include "FakeWindow.h"
#include "settings/MainWindowStorage.h"
#include "settings/SettingsError.h"
#include "settings/ValueText.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace quillmark::settings {
namespace {

std::u16string value(const IniTable& table, std::u16string_view key) {
    const std::u16string* v = table.find(u"frmMain", key);
    return v ? *v : u"<missing>";
}

// A window, its settings table (empty, or read from a file's text) and the storage between them.
struct Stored {
    Stored() = default;
    explicit Stored(std::u16string_view file) : table(IniTable::parse(file)) {}
    FakeWindow window;
    IniTable table;
    FormStorage storage{window, table, MainWindowStorage::form()};
};

// Restores a window from the file's text; returns the window.
FakeWindow restoredFrom(std::u16string_view file) {
    Stored s(file);
    s.storage.windowShown();
    return s.window;
}

TEST(FormStorage, FirstRunWritesTheSeventeenKeysInOrder) {
    Stored s;
    s.storage.windowShown();
    s.storage.windowClosing();
    EXPECT_EQ(s.table.text(),
              u"[frmMain]\r\n"
              u"FormVersion=0\r\nShowCmd=1\r\nFlags=0\r\nPixelsPerInch=96\r\n"
              u"MinMaxPos(1920x1080)=-1,-1,-1,-1\r\nMinMaxPos=-1,-1,-1,-1\r\n"
              u"NormPos(1920x1080)=700,300,1220,795\r\nNormPos=700,300,1220,795\r\n"
              u"edtColKey_Text=\r\nedtColSource_Text=\r\nedtColTarget_Text=\r\n"
              u"edtDB_Text=\r\nedtLogin_Text=\r\nedtServer_Text=\r\nedtTable_Text=\r\n"
              u"rbAuthSQL_Checked=FALSE\r\nrbAuthWin_Checked=TRUE\r\n\r\n");
}

TEST(FormStorage, RoundTripRestoresEveryValueAndTheRectangle) {
    Stored first;
    first.window.texts = {{"edtServer", u"sql01"},   {"edtDB", u"Archive"},
                          {"edtTable", u"Notes"},    {"edtColKey", u"Id"},
                          {"edtColSource", u"Body"}, {"edtColTarget", u"BodyA"},
                          {"edtLogin", u"  sa  "},   {"edtPW", u"secret"}};
    first.storage.windowShown();
    first.window.current.normalPosition = {10, 20, 530, 515};
    first.window.setChecked("rbAuthSQL", true);
    first.storage.windowClosing();
    FakeWindow second = restoredFrom(first.table.text());
    for (const auto& [name, text] : first.window.texts)
        EXPECT_EQ(second.texts[name], name == "edtPW"      ? u""
                                      : name == "edtLogin" ? u"sa"
                                                           : text)
            << name;
    EXPECT_TRUE(second.authSql);
    EXPECT_FALSE(second.authWin);
    EXPECT_EQ(second.current.normalPosition, (Rect{10, 20, 530, 515}));
    EXPECT_EQ(second.current.maxPosition, (Point{-1, -1}));
}

struct BooleanCase {
    const char* name;
    std::u16string_view sql, win;
    bool authSql, authWin;
    friend void PrintTo(const BooleanCase& c, std::ostream* out) { *out << c.name; }
};

class Booleans : public testing::TestWithParam<BooleanCase> {};

// rbAuthSQL is applied before rbAuthWin, and checking one radio button unchecks the other.
TEST_P(Booleans, CheckTheRadioButtons) {
    const BooleanCase& c = GetParam();
    std::u16string file = u"[frmMain]\r\nrbAuthSQL_Checked=" + std::u16string(c.sql) +
                          u"\r\nrbAuthWin_Checked=" + std::u16string(c.win) + u"\r\n";
    FakeWindow window = restoredFrom(file);
    EXPECT_EQ(window.authSql, c.authSql);
    EXPECT_EQ(window.authWin, c.authWin);
}

const BooleanCase kBooleans[] = {
    {"TrueFalse", u"TRUE", u"FALSE", true, false},
    {"YesNoAnyCase", u"yEs", u"nO", true, false},
    {"YN", u"y", u"N", true, false},
    {"OneZero", u"1", u"0", true, false},
    {"OtherNumberIsTrue", u"-7", u"0", true, false},
    {"BothTrueEndsOnWindows", u"TRUE", u"TRUE", false, true},
    {"BothFalseChoosesNeither", u"FALSE", u"FALSE", false, false},
    {"NotABooleanIsPassedOver", u"maybe", u"", false, true},
    {"OneBadOneGood", u"Y", u"perhaps", true, false},
};

INSTANTIATE_TEST_SUITE_P(FormStorage, Booleans, testing::ValuesIn(kBooleans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormStorage, HandEditedFileIsFoundInAnyCaseAndKeepsWhatIsNotOurs) {
    const std::u16string file = u"; my settings\r\n[FRMMAIN]\r\nEDTSERVER_TEXT =   sql02   \r\n"
                                u"MyOwnKey=1\r\nnormpos=100,100,620,595\r\n[Elsewhere]\r\na=b\r\n";
    Stored s(file);
    s.storage.windowShown();
    EXPECT_EQ(s.window.texts["edtServer"], u"sql02");
    EXPECT_EQ(s.window.current.normalPosition, (Rect{100, 100, 620, 595}));
    s.window.texts["edtServer"] = u"sql03";
    s.storage.windowClosing();
    const std::u16string text = s.table.text();
    EXPECT_TRUE(text.starts_with(u"[FRMMAIN]\r\nEDTSERVER_TEXT=sql03\r\nMyOwnKey=1\r\n"
                                 u"normpos=100,100,620,595\r\nFormVersion=0\r\nShowCmd=1\r\n"));
    EXPECT_TRUE(text.ends_with(u"rbAuthWin_Checked=TRUE\r\n\r\n[Elsewhere]\r\na=b\r\n\r\n"));
    EXPECT_EQ(text.find(u"my settings"), std::u16string::npos);
}

TEST(FormStorage, EachDesktopSizeCollectsItsOwnPair) {
    const std::u16string file = u"[frmMain]\r\nNormPos(1920x1080)=10,10,530,505\r\n"
                                u"NormPos=20,20,540,515\r\n";
    EXPECT_EQ(restoredFrom(file).current.normalPosition, (Rect{10, 10, 530, 505}));

    Stored wide(file);
    wide.window.desktop = {3840, 1080};
    wide.window.monitors = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    wide.storage.windowShown();
    // No pair of its own yet.
    EXPECT_EQ(wide.window.current.normalPosition, (Rect{20, 20, 540, 515}));
    wide.window.current.normalPosition = {2000, 30, 2520, 525};
    wide.storage.windowClosing();
    EXPECT_EQ(value(wide.table, u"NormPos(1920x1080)"), u"10,10,530,505");
    EXPECT_EQ(value(wide.table, u"NormPos(3840x1080)"), u"2000,30,2520,525");
    EXPECT_EQ(value(wide.table, u"NormPos"), u"2000,30,2520,525");
    EXPECT_EQ(value(wide.table, u"MinMaxPos(3840x1080)"), u"-1,-1,-1,-1");
}

struct PlacementCase {
    const char* name;
    std::u16string_view keys;
    bool applied;
    friend void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }
};

class Placements : public testing::TestWithParam<PlacementCase> {};

// A placement that does not fit this screen leaves the window centred; the controls still come
// back.
TEST_P(Placements, AreAppliedOnlyWhenTheyFit) {
    std::u16string file = u"[frmMain]\r\nedtDB_Text=db\r\n" + std::u16string(GetParam().keys);
    FakeWindow window = restoredFrom(file);
    EXPECT_EQ(window.placementsSet, GetParam().applied ? 1 : 0);
    EXPECT_EQ(window.texts["edtDB"], u"db");
}

const PlacementCase kPlacements[] = {
    {"Fits", u"PixelsPerInch=96\r\nNormPos=0,0,1920,1080\r\n", true},
    {"MinMaxPosAloneIsEnough", u"MinMaxPos=1,2,3,4\r\n", true},
    {"NoPositionKeys", u"PixelsPerInch=96\r\nFlags=2\r\n", false},
    {"OtherPixelsPerInch", u"PixelsPerInch=144\r\nNormPos=10,10,530,505\r\n", false},
    {"OffEveryMonitor", u"NormPos=-3000,-3000,-2480,-2505\r\n", false},
    {"BottomRightOffTheMonitor", u"NormPos=1500,600,2020,1095\r\n", false},
    {"LeftNotLeftOfRight", u"NormPos=530,10,530,505\r\n", false},
};

INSTANTIATE_TEST_SUITE_P(FormStorage, Placements, testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormStorage, NumbersThatDoNotConvertInsidePositionsTakeTheirFallbacks) {
    FakeWindow window =
        restoredFrom(u"[frmMain]\r\nMinMaxPos=5,x,7\r\nNormPos=10,,y,505\r\nFlags=2\r\n");
    EXPECT_EQ(window.current.minPosition, (Point{5, 0}));
    EXPECT_EQ(window.current.maxPosition, (Point{-1, -1})); // set after the restore
    EXPECT_EQ(window.current.normalPosition, (Rect{10, 300, 1220, 505}));
    EXPECT_EQ(window.current.flags, 2);
}

struct ShowCmdCase {
    int showCmd;
    ShowState state;
    friend void PrintTo(const ShowCmdCase& c, std::ostream* out) {
        *out << "ShowCmd " << c.showCmd;
    }
};

class ShowCmds : public testing::TestWithParam<ShowCmdCase> {};

TEST_P(ShowCmds, SetTheShowState) {
    FakeWindow window = restoredFrom(u"[frmMain]\r\nShowCmd=" + integerText(GetParam().showCmd));
    EXPECT_EQ(window.state, GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    FormStorage, ShowCmds,
    testing::Values(ShowCmdCase{1, ShowState::Normal}, ShowCmdCase{5, ShowState::Normal},
                    ShowCmdCase{9, ShowState::Normal}, ShowCmdCase{0, ShowState::Normal},
                    ShowCmdCase{4, ShowState::Normal}, ShowCmdCase{2, ShowState::Minimized},
                    ShowCmdCase{6, ShowState::Minimized}, ShowCmdCase{7, ShowState::Minimized},
                    ShowCmdCase{3, ShowState::Maximized}));

TEST(FormStorage, MinimisedApplicationIsSavedAsMinimised) {
    Stored s;
    s.storage.windowShown();
    s.window.appMinimized = true;
    s.storage.windowClosing();
    EXPECT_EQ(value(s.table, u"ShowCmd"), u"2");
}

struct BadNumberCase {
    const char* name;
    std::u16string_view keys;
    bool placed; // the placement came before the bad number
    friend void PrintTo(const BadNumberCase& c, std::ostream* out) { *out << c.name; }
};

class BadNumbers : public testing::TestWithParam<BadNumberCase> {};

// The restore stops at the bad number; the saves of that run write FormVersion alone.
TEST_P(BadNumbers, StopTheRestoreAndLeaveTheFileAsItWas) {
    const std::u16string file = u"[frmMain]\r\nNormPos=10,10,530,505\r\nedtDB_Text=db\r\n" +
                                std::u16string(GetParam().keys);
    Stored s(file);
    EXPECT_THROW(s.storage.windowShown(), SettingsError);
    EXPECT_EQ(s.window.placementsSet, GetParam().placed ? 1 : 0);
    EXPECT_EQ(s.window.texts["edtDB"], u"");
    s.window.texts["edtDB"] = u"typed";
    s.storage.windowClosing();
    s.storage.windowDestroying();
    IniTable expected = IniTable::parse(file);
    expected.set(u"frmMain", u"FormVersion", u"0");
    EXPECT_EQ(s.table.text(), expected.text())
        << "no restore took place: the saves write FormVersion alone";
}

const BadNumberCase kBadNumbers[] = {
    {"FormVersion", u"FormVersion=zero\r\n", false},      {"Flags", u"Flags=0x2\r\n", false},
    {"PixelsPerInch", u"PixelsPerInch=96dpi\r\n", false}, {"ShowCmd", u"ShowCmd=normal\r\n", true},
    {"OutOfRange", u"ShowCmd=99999999999\r\n", true},
};

INSTANTIATE_TEST_SUITE_P(FormStorage, BadNumbers, testing::ValuesIn(kBadNumbers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormStorage, NegativeFormVersionIgnoresTheValuesOnceAndTheSaveReplacesThem) {
    const std::u16string file = u"[frmMain]\r\nFormVersion=-1\r\nNormPos=10,10,530,505\r\n"
                                u"edtDB_Text=old\r\nrbAuthSQL_Checked=TRUE\r\n";
    Stored s(file);
    s.storage.windowShown();
    EXPECT_EQ(s.window.placementsSet, 0);
    EXPECT_EQ(s.window.texts["edtDB"], u"");
    EXPECT_TRUE(s.window.authWin);
    s.window.texts["edtDB"] = u"new";
    s.storage.windowClosing();
    EXPECT_EQ(value(s.table, u"FormVersion"), u"0");
    EXPECT_EQ(value(s.table, u"edtDB_Text"), u"new");
    EXPECT_EQ(value(s.table, u"rbAuthSQL_Checked"), u"FALSE");
    EXPECT_EQ(value(s.table, u"NormPos"), u"700,300,1220,795");
}

TEST(FormStorage, RestoresOnTheFirstShowAndSavesOnceInAnOrdinaryRun) {
    Stored s(u"[frmMain]\r\nedtDB_Text=stored\r\n");
    s.storage.windowShown();
    s.window.texts["edtDB"] = u"typed";
    s.storage.windowShown(); // shown anew: no second restore
    EXPECT_EQ(s.window.texts["edtDB"], u"typed");
    s.storage.windowClosing();
    s.window.texts["edtDB"] = u"after closing";
    s.storage.windowDestroying();
    EXPECT_EQ(value(s.table, u"edtDB_Text"), u"typed");
}

TEST(FormStorage, DestroyWithoutCloseStillSaves) {
    Stored s;
    s.storage.windowShown();
    s.window.texts["edtDB"] = u"typed";
    s.storage.windowDestroying();
    EXPECT_EQ(value(s.table, u"edtDB_Text"), u"typed");
}

TEST(FormStorage, NeverShownWritesTheVersionAlone) {
    Stored s;
    s.storage.windowDestroying();
    EXPECT_EQ(s.table.text(), u"[frmMain]\r\nFormVersion=0\r\n\r\n");
}

TEST(FormStorage, AControlNotKeptIsRefused) {
    const StoredForm form = MainWindowStorage::form();
    const IniTable table;
    EXPECT_THROW(form.text(table, "edtPW"), std::invalid_argument);
    EXPECT_THROW(form.checked(table, "edtDB"), std::invalid_argument);
}

} // namespace
} // namespace quillmark::settings
