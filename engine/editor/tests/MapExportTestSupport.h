#pragma once
// The compiled-map export tests' fixture: the editor map of MapTest and a
// compiled map made once the modules run. Members are public, so tables of
// cases can set up and check through a reference to the fixture.
#include <memory>

#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/resources/map/MapFile.h"

class MapExportTest : public EdMapTest::MapTest {
public:
    using MapTest::lines;
    using MapTest::Logged;
    using MapTest::map;

    std::unique_ptr<MapFile> file;

protected:
    void SetUp() override
    {
        MapTest::SetUp();
        file = std::make_unique<MapFile>();
    }
    void TearDown() override
    {
        file.reset();
        MapTest::TearDown();
    }
};
