#include "velqa-core/core.hpp"
