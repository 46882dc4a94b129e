// The readers against libopenmpt's view of the same bytes: channels, orders,
// patterns and their rows, instrument and sample counts, the title, and every
// cell's note and instrument. Where the model differs on purpose the test
// says so: notes count from 0 (libopenmpt's C-5, note 61, is our 48); the
// model's key-off is 254 and its empty note 255; S3M gets an empty pattern
// appended and loses the channels after the last one with notes; XM gets the
// empty sample record 0; MOD and S3M samples are the model's instruments.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using ModuleTest::Bytes;

namespace {

constexpr int32_t kOpenMptNoteOffset = 13;      // libopenmpt's note 13 (C-1) is the model's 0
constexpr int32_t kOpenMptKeyOff = 255;
constexpr int32_t kOpenMptNoteCut = 254;

struct OracleModule {
    explicit OracleModule(const Bytes& bytes)
    {
        int error = 0;
        module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr,
                                                    &error, nullptr, nullptr);
    }
    ~OracleModule()
    {
        if (module)
            openmpt_module_destroy(module);
    }
    OracleModule(const OracleModule&) = delete;
    OracleModule& operator=(const OracleModule&) = delete;

    std::string Title() const
    {
        const char* text = openmpt_module_get_metadata(module, "title");
        std::string title = text ? text : "";
        openmpt_free_string(text);
        return title;
    }
    int32_t Command(int32_t pattern, int32_t row, int32_t channel, int command) const
    {
        return openmpt_module_get_pattern_row_channel_command(module, pattern, row, channel, command);
    }

    openmpt_module* module = nullptr;
};

uint8_t ModelNote(int32_t oracleNote)
{
    if (oracleNote == 0)
        return kModuleNoteNone;
    if (oracleNote == kOpenMptKeyOff || oracleNote == kOpenMptNoteCut)
        return kModuleNoteKeyOff;
    return uint8_t(oracleNote - kOpenMptNoteOffset);
}

// A cell whose note libopenmpt reads otherwise: MOD periods outside its
// table, S3M notes above the model's 95.
struct OracleCellDifference {
    int32_t pattern, row, channel;
    int32_t oracleNote;                          // libopenmpt's own numbering
};

// What the model differs in, per fixture.
struct OracleDifferences {
    int32_t extraPatterns = 0;                   // appended empty pattern
    int32_t extraSamples = 0;                    // XM's empty sample record
    bool samplesAreInstruments = false;          // MOD, S3M
    int32_t extraOrders = 0;                     // S3M: libopenmpt's list ends at the first 255
    std::vector<OracleCellDifference> cells;
    int32_t rowlessPattern = -1;                 // XM: 0 rows kept; libopenmpt shows 64 empty ones
    int32_t extraInstruments = 0;                // 15-sample MOD: slots 16 to 31 as empty instruments
};

bool IsCellDifference(const OracleDifferences& differences, int32_t pattern, int32_t row, int32_t channel,
                      int32_t oracleNote)
{
    for (const OracleCellDifference& d : differences.cells)
        if (d.pattern == pattern && d.row == row && d.channel == channel) {
            EXPECT_EQ(oracleNote, d.oracleNote) << pattern << ":" << row << ":" << channel;
            return true;
        }
    return false;
}

void ExpectMatchesOracle(const char* name, const Bytes& bytes, int32_t format, const OracleDifferences& differences)
{
    SCOPED_TRACE(name);
    OracleModule oracle(bytes);
    ASSERT_NE(oracle.module, nullptr);
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    ASSERT_TRUE(module->Load(stream, kModuleFormatDetect, kModuleModeOwn));
    EXPECT_EQ(module->format, format);
    EXPECT_EQ(module->title.CStr(), oracle.Title());
    const int32_t oracleChannels = openmpt_module_get_num_channels(oracle.module);
    EXPECT_LE(module->channelCount, oracleChannels);
    if (format != kModuleFormatS3m) {
        EXPECT_EQ(module->channelCount, oracleChannels);
    }

    const int32_t orderCount = openmpt_module_get_num_orders(oracle.module);
    EXPECT_EQ(module->songLength, orderCount + differences.extraOrders);
    for (int32_t i = 0; i < orderCount && i < module->orders.count; ++i) {
        const int32_t pattern = openmpt_module_get_order_pattern(oracle.module, i);
        const int32_t marker = pattern == 0xFFFE ? 254 : pattern == 0xFFFF ? 255 : pattern;
        EXPECT_EQ(module->orders[i], marker) << "order " << i;
    }

    const int32_t patternCount = openmpt_module_get_num_patterns(oracle.module);
    ASSERT_EQ(module->patterns.count, patternCount + differences.extraPatterns);
    if (differences.extraPatterns != 0) {
        EXPECT_TRUE(module->patterns.Last().IsEmpty());
    }
    for (int32_t p = 0; p < patternCount; ++p) {
        const Pattern& pattern = module->patterns[p];
        if (p == differences.rowlessPattern) {
            EXPECT_EQ(pattern.rowCount, 0);
            for (int32_t row = 0; row < openmpt_module_get_pattern_num_rows(oracle.module, p); ++row)
                for (int32_t c = 0; c < oracleChannels; ++c)
                    EXPECT_EQ(oracle.Command(p, row, c, OPENMPT_MODULE_COMMAND_NOTE), 0);
            continue;
        }
        ASSERT_EQ(pattern.rowCount, openmpt_module_get_pattern_num_rows(oracle.module, p)) << "pattern " << p;
        for (int32_t row = 0; row < pattern.rowCount; ++row)
            for (int32_t c = 0; c < oracleChannels; ++c) {
                const int32_t note = oracle.Command(p, row, c, OPENMPT_MODULE_COMMAND_NOTE);
                const int32_t instrument = oracle.Command(p, row, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
                if (c >= pattern.channelCount) {
                    // Dropped: nothing was there.
                    EXPECT_EQ(note, 0) << p << ":" << row << ":" << c;
                    continue;
                }
                const PatternCell& cell = pattern.Row(row)[c];
                if (!IsCellDifference(differences, p, row, c, note)) {
                    EXPECT_EQ(cell.note, ModelNote(note)) << p << ":" << row << ":" << c;
                }
                EXPECT_EQ(cell.instrument, instrument) << p << ":" << row << ":" << c;
            }
    }

    const int32_t oracleInstruments = openmpt_module_get_num_instruments(oracle.module);
    const int32_t oracleSamples = openmpt_module_get_num_samples(oracle.module);
    if (differences.samplesAreInstruments) {
        EXPECT_EQ(oracleInstruments, 0);
        EXPECT_EQ(module->instruments.count, oracleSamples + differences.extraInstruments);
    } else {
        EXPECT_EQ(module->instruments.count, oracleInstruments);
        EXPECT_EQ(module->samples.count, oracleSamples + differences.extraSamples);
    }
}

}  // namespace

struct ModuleOracleTest : testing::Test {
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

TEST_F(ModuleOracleTest, ModFiles)
{
    // Period 0xFFF lies outside libopenmpt's table (no note); it reads period
    // 4064 as its note 25 and period 1 as 108, where the model's table gives
    // 9 and 104.
    const OracleDifferences mod = {0, 0, true, 0, {{0, 0, 2, 0}, {0, 1, 1, 108}, {1, 0, 0, 25}}, -1, 0};
    ExpectMatchesOracle("M.K.", ModuleTest::ModSongFile().Build(), kModuleFormatMod, mod);
    ModuleTest::ModFile eight = ModuleTest::ModSongFile();
    eight.signature = "8CHN";
    eight.channels = 8;
    for (auto& pattern : eight.patterns)
        for (int32_t i = 0; i < 40; ++i)
            pattern.push_back(ModuleTest::ModCell(uint32_t(ModuleTest::kModFixturePeriods[i % 12]), uint32_t(i % 3 + 1), 0, 0));
    OracleDifferences eightDifferences = mod;
    eightDifferences.cells[1] = {0, 0, 5, 108};  // the same cells, six to a row of eight
    ExpectMatchesOracle("8CHN", eight.Build(), kModuleFormatMod, eightDifferences);
    ModuleTest::ModFile flt = ModuleTest::ModSongFile();
    flt.signature = "FLT4";
    ExpectMatchesOracle("FLT4", flt.Build(), kModuleFormatMod, mod);
    // libopenmpt accepts a 15-sample module only when it looks like one:
    // volumes up to 64, no finetune, notes within the Amiga octaves.
    ModuleTest::ModFile fifteen;
    fifteen.signature = "";
    fifteen.samples = {{"old", 20, 0, 40, 0, 0}, {"older", 30, 0, 64, 4, 8}};
    fifteen.patterns.resize(2);
    fifteen.orders = {1, 0, 1};
    fifteen.songLength = 3;
    for (auto& pattern : fifteen.patterns)
        for (int32_t i = 0; i < 64; ++i)
            pattern.push_back(ModuleTest::ModCell(i % 5 == 0 ? 0 : uint32_t(ModuleTest::kModFixturePeriods[i % 12]),
                                                  uint32_t(i % 3), 0, 0));
    ExpectMatchesOracle("15 samples", fifteen.Build(), kModuleFormatMod, {0, 0, true, 0, {}, -1, 16});
}

TEST_F(ModuleOracleTest, S3mFile)
{
    // Note 0x9F (octave 9, note 15) is capped at the model's 95.
    ExpectMatchesOracle("s3m", ModuleTest::S3mSongFile().Build(), kModuleFormatS3m, {1, 0, true, 1, {{0, 0, 1, 120}}, -1, 0});
}

TEST_F(ModuleOracleTest, XmFile)
{
    ExpectMatchesOracle("xm", ModuleTest::XmSongFile().Build(), kModuleFormatXm, {0, 1, false, 0, {}, 1, 0});
}
