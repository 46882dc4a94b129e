// The bake driver: its log lines and reports in order, the skipped stages,
// cancellation, and what survives the bake.
#include <thread>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Runs Rebuild on empty or tiny scenes and checks what shows from outside: the return value, the
// log lines, the progress reports, and the charts, flags and tasks left behind. Lines and reports
// pile up in the fixture's log and reports, so tests that count lines over several bakes clear the
// log before each one. A bake goes through connectivity, tree, grouping, lighting, gather and
// atlas in that order. A cancel during the bake takes effect at a check between stages, after
// which Rebuild returns false and the final lines are not logged.
TEST_F(LightmapperTest, EmptySceneBakesWithEveryLineAndReport)
{
    Lightmapper lightmapper(false, false);
    Record(lightmapper);
    EXPECT_TRUE(lightmapper.Rebuild(false, false));

    // Each search starts just after the line found before, so the lines must come in this order,
    // though others may stand between them.
    int at = 0;
    for (const char* line : {"LM: building connectivity", "LM: building tree", "LM: grouping", "0 group tasks",
                             "LM: pre-raytracing", "LM: raytracing", "LM: final gather", "LM: atlas", "LM: done"}) {
        int found = LineIndex(line, at);
        EXPECT_GE(found, at) << line;
        // A missing line leaves the position alone, so it fails its own check without failing
        // those after it.
        at = found < 0 ? at : found + 1;
    }
    EXPECT_TRUE(LoggedPrefix("took "));
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(log.lines.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test; the time
    // that follows varies.
    EXPECT_EQ(log.lines.back().rfind("LM: full rebuild took ", 0), 0u) << log.lines.back();
    EXPECT_EQ(log.Count("LM: Ambient occlusion"), 0);

    // The second number stays 0 through direct lighting. The four bounces then share the range 50
    // to 100 in steps of 12.5 with the fraction dropped: 50, 62, 75, 87. The report with -1 ends a
    // completed bake.
    const std::vector<LightmapProgressReport> expected = {
        {0, 0, "Building connectivity"}, {0, 0, "Building KdTree"},     {0, 0, "Grouping"},
        {0, 0, "Grouping (assign)"},     {0, 0, "Grouping (merge)"},    {0, 0, "Grouping (compress)"},
        {0, 0, "Grouping (allocate)"},   {0, 0, "Sorting groups"},      {0, 0, "Pre-raytracing"},
        {0, 0, "Raytracing"},            {0, 50, "Indirect bounce 1/4"}, {0, 62, "Indirect bounce 2/4"},
        {0, 75, "Indirect bounce 3/4"},  {0, 87, "Indirect bounce 4/4"}, {0, 100, "Building atlas"},
        {-1, -1, ""}};
    EXPECT_EQ(reports, expected);
}

TEST_F(LightmapperTest, SkippedStagesTable)
{
    struct Case {
        const char* name;
        bool skipLighting;
        bool skipFinalGather;
        float aoDistance;
        int32_t gatherRays;
        bool editorNoFinalGather;
        bool lighting;
        bool finalGather;
        bool ambientOcclusion;
    };
    // Ambient occlusion takes the place of both lighting and gather when aoDistance is above 0.
    // The gather runs only if lighting runs, it is not skipped, gatherRays is above 0 and the
    // editor switch is off; each of the rows without it breaks one of these conditions.
    const Case cases[] = {
        {"everything", false, false, 0.0f, 2048, false, true, true, false},
        {"model layout", true, true, 0.0f, 2048, false, false, false, false},
        {"no final gather asked", false, true, 0.0f, 2048, false, true, false, false},
        {"ambient occlusion", false, false, 1.0f, 2048, false, false, false, true},
        {"no gather rays", false, false, 0.0f, 0, false, true, false, false},
        {"editor without gather", false, false, 0.0f, 2048, true, true, false, false},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        bool baked;
        // The editor switch is the second argument of the two-flag constructor, so this branch
        // takes no settings and the row's aoDistance and gatherRays go unused.
        if (c.editorNoFinalGather) {
            Lightmapper lightmapper(false, true);
            baked = lightmapper.Rebuild(c.skipLighting, c.skipFinalGather);
        } else {
            LightmapperSettings settings;
            settings.aoDistance = c.aoDistance;
            settings.gatherRays = c.gatherRays;
            Lightmapper lightmapper(settings);
            baked = lightmapper.Rebuild(c.skipLighting, c.skipFinalGather);
        }
        EXPECT_TRUE(baked) << c.name;
        EXPECT_EQ(log.Count("LM: pre-raytracing"), c.lighting ? 1 : 0) << c.name;
        EXPECT_EQ(log.Count("LM: raytracing"), c.lighting ? 1 : 0) << c.name;
        EXPECT_EQ(log.Count("LM: final gather"), c.finalGather ? 1 : 0) << c.name;
        EXPECT_EQ(log.Count("LM: Ambient occlusion"), c.ambientOcclusion ? 1 : 0) << c.name;
        // Skipping stages is not a failure: the bake still returns true and logs its last line
        // once.
        EXPECT_EQ(log.Count("LM: done"), 1) << c.name;
    }
}

TEST_F(LightmapperTest, CancelBeforeTheBakeIsForgotten)
{
    Lightmapper lightmapper(true, false);
    // Rebuild clears the cancel flag as it starts, so only a cancel that arrives during the bake
    // can stop it. Here the flag goes from true to false and the bake completes.
    lightmapper.Cancel();
    EXPECT_TRUE(lightmapper.IsCancelled());
    EXPECT_TRUE(lightmapper.Rebuild(false, false));
    EXPECT_FALSE(lightmapper.IsCancelled());
    EXPECT_EQ(log.Count("LM: done"), 1);
}

TEST_F(LightmapperTest, CancelDuringGroupingStopsTheBake)
{
    Lightmapper lightmapper(true, false);
    Record(lightmapper, "Grouping");
    // The cancel comes with the report named above, so the stages after grouping, the atlas among
    // them, must leave no line in the log.
    EXPECT_FALSE(lightmapper.Rebuild(false, false));
    EXPECT_EQ(log.Count("LM: done"), 0);
    EXPECT_EQ(log.Count("LM: atlas"), 0);
    EXPECT_FALSE(LoggedPrefix("took "));
    ASSERT_FALSE(reports.empty());
    // Grouping runs to its end; the check after it stops the bake.
    EXPECT_EQ(reports.back(), (LightmapProgressReport{0, 0, "Sorting groups"}));
}

TEST_F(LightmapperTest, CancelFromAnotherThreadStopsTheBake)
{
    Lightmapper lightmapper(true, false);
    lightmapper.progress = Lightmapper::ProgressDelegate::FromLambda(
        [this, &lightmapper](float value, float range, const String& caption) {
            reports.push_back({value, range, caption.CStr()});
            if (caption == "Building KdTree") {
                // Joining inside the callback means the cancel is complete before the bake goes
                // on. Without the join the bake could get past the next check first, and the
                // result would depend on timing.
                std::thread canceller([&lightmapper] { lightmapper.Cancel(); });
                canceller.join();
            }
        });
    EXPECT_FALSE(lightmapper.Rebuild(false, false));
    EXPECT_EQ(log.Count("LM: done"), 0);
    EXPECT_EQ(log.Count("LM: grouping"), 0);
    // A cancelled bake never sends the closing report with value -1, so a listener cannot wait for
    // it as the sign that the bake is over.
    for (const LightmapProgressReport& report : reports)
        EXPECT_NE(report.value, -1.0f);
}

TEST_F(LightmapperTest, ChartsSurviveOnlyWhenKept)
{
    for (bool keep : {false, true}) {
        LightmapperSettings settings;
        // The default settings do not keep charts, which is why the first pass expects none to be
        // left.
        if (keep)
            settings.flags |= LM_KEEP_CHARTS;
        Lightmapper lightmapper(settings);
        ASSERT_EQ(lightmapper.AddPatch(FlatPatch(3, 3)), 0);
        lightmapper.AddPatchGroups();
        // The chart must exist before the bake, or finding none afterwards would prove nothing.
        ASSERT_EQ(lightmapper.charts.count, 1);
        EXPECT_TRUE(lightmapper.Rebuild(true, true));
        EXPECT_EQ(lightmapper.charts.count, keep ? 1 : 0) << keep;
        if (keep) {
            EXPECT_EQ(lightmapper.charts[0]->patchIndex, 0);
        }
    }
}

TEST_F(LightmapperTest, EmittersAreMarkedAtTheStart)
{
    Lightmapper lightmapper(true, false);
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "glow"));
    lightmapper.AddTriangle(Triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1}, "dull"));
    // Only blue is above zero, so a test of the first component alone would miss this emitter. The
    // "dull" material is given no colors and must stay unmarked.
    ASSERT_TRUE(lightmapper.SetMaterialColors(String("glow"), {0, 0, 0.5f}, {1, 1, 1}));
    // Lighting and gather are both skipped, so the marking cannot depend on either of them.
    EXPECT_TRUE(lightmapper.Rebuild(true, true));
    // Each triangle is a chart of its own: grouping flags all three edges.
    EXPECT_EQ(lightmapper.triangles[0].flags, 0x220 | 0x1c00);
    // 0x1c00 is the three bits 0x400, 0x800 and 0x1000, one for each edge. The glowing triangle
    // has 0x220 on top of them, and this one must not.
    EXPECT_EQ(lightmapper.triangles[1].flags, 0x1c00);
}

TEST_F(LightmapperTest, GroupTasksCoverWholeRowsOfAbout4096Texels)
{
    struct Case {
        int32_t width;
        int32_t height;
        std::vector<int32_t> rowCounts;
    };
    // Rows per task are 4096 / width rounded down, but at least 1 and at most the rows left. Width
    // 2048 gives 2, so 5 rows split into 2, 2, 1; width 100 gives 40, so 90 rows split into 40,
    // 40, 10; width 5000 gives 0, raised to 1.
    const std::vector<Case> cases = {
        {2048, 5, {2, 2, 1}},
        {100, 90, {40, 40, 10}},
        {5000, 2, {1, 1}},
        {2, 2, {2}},
    };
    for (const Case& c : cases) {
        LightmapperSettings settings;
        // The page has to be wider than the 5000-texel chart.
        settings.pageSize = 8192;
        settings.supersample = false;
        settings.basisCount = 1;
        // The widths are read after the bake, when charts would otherwise be gone.
        settings.flags |= LM_KEEP_CHARTS;
        Lightmapper lightmapper(settings);
        lightmapper.AddPatch(FlatPatch(2, 2));                // 5 x 5 texels
        // Patch charts are (length / 0.25 + 1) texels per side.
        lightmapper.AddPatch(FlatPatch(2, 2, float(c.width - 1) * 0.25f, float(c.height - 1) * 0.25f));
        lightmapper.AddPatchGroups();
        // This chart must get no tasks, so the task count below is that of the other chart alone.
        // It is marked before Rebuild because grouping may change its index.
        lightmapper.charts[0]->staticModelChart = true;      // lit with its instance
        // Grouping sorts the charts by texel area.
        const int32_t litIndex = c.width * c.height > 5 * 5 ? 0 : 1;
        // The log is shared by all cases, and two of them expect different counts of the same kind
        // of line.
        log.lines.clear();
        ASSERT_TRUE(lightmapper.Rebuild(true, true));
        // This confirms the index chosen above: 2 x 2 = 4 texels sort behind the 25 of the small
        // patch, while the other sizes come first.
        ASSERT_EQ(lightmapper.charts[litIndex]->width, c.width);
        ASSERT_EQ(lightmapper.groupTasks.count, int32_t(c.rowCounts.size())) << c.width;
        EXPECT_EQ(log.Count((std::to_string(c.rowCounts.size()) + " group tasks").c_str()), 1) << c.width;
        int32_t row = 0;
        for (int32_t i = 0; i < lightmapper.groupTasks.count; ++i) {
            const LightmapGroupTask& task = lightmapper.groupTasks[i];
            EXPECT_EQ(task.chart, litIndex);
            // Tasks must follow one another without gap or overlap. For 100 x 90 they start at
            // rows 0, 40 and 80, and so at runs 0, 4000 and 8000.
            EXPECT_EQ(task.firstRow, row);
            EXPECT_EQ(task.rowCount, c.rowCounts[i]) << c.width << " task " << i;
            // One sample per covered texel: one run per texel.
            EXPECT_EQ(task.firstRun, row * c.width) << c.width << " task " << i;
            row += task.rowCount;
        }
    }
}
