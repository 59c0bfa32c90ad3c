// The layer's side of graph_ids_test.cpp.
#include <platform/graph_manager.h>

#include "graph_ids.h"

namespace kv::test {

#define KV_LAYER_ID(name) {#name, &name},
const NamedId kLayerGraphIds[] = {KV_GRAPH_MANAGER_IDS(KV_LAYER_ID)};
#undef KV_LAYER_ID
const size_t kLayerGraphIdCount = sizeof kLayerGraphIds / sizeof kLayerGraphIds[0];

}  // namespace kv::test
