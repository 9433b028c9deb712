// Small valid files of every readable format, the starting points of the mutation loop.
#pragma once

#include <string>
#include <vector>

struct MutationSeed {
    std::string name;
    std::string bytes;
};

std::vector<MutationSeed> mutation_seeds();
