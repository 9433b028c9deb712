// Seeded edits of a text for the mutation loops: each call makes 1 to `edits` changes
// (replace, erase up to `erase`, insert, or copy a run of up to `copy` bytes in place), the
// inserted bytes drawn from `alphabet`, so a loop leans to the characters its reader looks at.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace velqa::storenet::testing {

inline std::string mutate_text(std::string s, std::mt19937_64& rng, std::string_view alphabet, int edits, int erase,
                               int copy) {
    const int n = 1 + int(rng() % unsigned(edits));
    for (int e = 0; e < n; ++e) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        const char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 4) {
            case 0:
                if (!s.empty()) s[at] = c;
                break;
            case 1:
                if (!s.empty()) s.erase(at, 1 + rng() % unsigned(erase));
                break;
            case 2: s.insert(at, 1, c); break;
            default: s.insert(at, s.substr(at, rng() % unsigned(copy))); break;
        }
    }
    return s;
}

}  // namespace velqa::storenet::testing
