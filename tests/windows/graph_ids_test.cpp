// The identifiers the host and the Windows tests use to drive the system's filter graph manager
// are the system's: each of the layer's (graph_ids_layer.cpp) against the one the system's
// headers give, byte for byte.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "graph_ids.h"

namespace {

struct SystemId {
    const char* name;
    const GUID* id;
};

#define KV_SYSTEM_ID(name) {#name, &name},
const SystemId kSystemIds[] = {KV_GRAPH_MANAGER_IDS(KV_SYSTEM_ID)};
#undef KV_SYSTEM_ID

TEST(GraphManagerIds, AreTheSystems) {
    ASSERT_EQ(kv::test::kLayerGraphIdCount, sizeof kSystemIds / sizeof kSystemIds[0]);
    for (size_t n = 0; n < kv::test::kLayerGraphIdCount; ++n) {
        const kv::test::NamedId& mine = kv::test::kLayerGraphIds[n];
        ASSERT_EQ(std::string(mine.name), kSystemIds[n].name);
        EXPECT_EQ(std::memcmp(mine.id, kSystemIds[n].id, sizeof(GUID)), 0) << mine.name;
    }
}

}  // namespace
