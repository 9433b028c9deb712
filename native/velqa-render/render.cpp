#include "velqa-render/render.hpp"
