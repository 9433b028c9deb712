// The catalog browse page's own state inside the learning home's state, kept across frames.
// The catalog page fills it in; the hub only holds it.
#pragma once

namespace velqa::render {

struct CatalogPageState {};

}  // namespace velqa::render
