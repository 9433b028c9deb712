// The development service on loopback for the service client's tests, one per fixture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dev_service.hpp"
#include "scratch_dir.hpp"

namespace velqa::storenet::testing {

inline std::unique_ptr<devservice::DevService> start_loopback_service(devservice::Options options = {}) {
    auto s = devservice::DevService::start(std::move(options));
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::move(*s) : nullptr;
}

// A reply of `status` with `body` to requests of the path.
inline devservice::Fault reply(std::string path, std::uint16_t status, std::string body, std::uint32_t count = 0) {
    devservice::Fault f;
    f.path = std::move(path);
    f.status = status;
    f.body = std::move(body);
    f.count = count;
    return f;
}

}  // namespace velqa::storenet::testing
