// The catalog browse page's own state inside the learning home's state, kept across frames:
// one record per catalog kind and the selected kind.
#pragma once

#include "velqa-screens/learn/catalog_state.hpp"

namespace velqa::screens {

struct CatalogPageState {
    CatalogBrowseStates kinds;
    CatalogKind kind = CatalogKind::RecordPack;
};

}  // namespace velqa::screens
