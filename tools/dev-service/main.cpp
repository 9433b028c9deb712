// dev-service serve [--state D] [--content D] [--tls] [--script FILE] [--auto-sign-in N]
//                   [--refuse-sign-in ERROR]
// dev-service bump [ADDRESS]
// Serves the development content service on 127.0.0.1 and a port of the system's choice.
// Prints its address as the first line (with --tls, then the "expired" and "misnamed"
// ports), logs each request to <state>/requests.jsonl and runs until SIGTERM or SIGINT.
// `bump` asks a running service (by default the one ./run.sh --dev started) to raise its
// catalog revision, which it announces on its event streams.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "dev_service.hpp"

#ifndef VELQA_SERVICE_HOSTS
#define VELQA_SERVICE_HOSTS ""
#endif

namespace {

int usage() {
    std::fprintf(stderr,
                 "cách dùng: dev-service serve [--state THƯ_MỤC] [--content THƯ_MỤC] [--tls] [--script TỆP] [--auto-sign-in N] [--refuse-sign-in LỖI]\n"
                 "           dev-service bump [ĐỊA_CHỈ]\n");
    return 2;
}

}  // namespace

int dev_service_bump(int argc, char** argv);

int main(int argc, char** argv) {
    using namespace velqa::devservice;
    if (argc >= 2 && std::string(argv[1]) == "bump") return dev_service_bump(argc, argv);
    if (argc < 2 || std::string(argv[1]) != "serve") return usage();
    Options options;
    std::string script;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tls") {
            options.tls = true;
        } else if (a == "--auto-sign-in" && i + 1 < argc) {
            options.auto_sign_in = std::atoi(argv[++i]);
        } else if (a == "--refuse-sign-in" && i + 1 < argc) {
            options.sign_in_refusal = argv[++i];
        } else if ((a == "--state" || a == "--content" || a == "--script") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--state") options.state_dir = v;
            else if (a == "--content") options.content_dir = v;
            else script = v;
        } else {
            return usage();
        }
    }
    std::istringstream hosts(VELQA_SERVICE_HOSTS);
    for (std::string h; std::getline(hosts, h, ',');)
        if (!h.empty()) options.tls_names.push_back(h);

    std::vector<Fault> faults;
    if (!script.empty()) {
        std::ifstream f(script, std::ios::binary);
        std::stringstream text;
        text << f.rdbuf();
        auto parsed = f ? parse_fault_script(text.str()) : std::unexpected("không đọc được " + script);
        if (!parsed) {
            std::fprintf(stderr, "[dev-service] %s\n", parsed.error().c_str());
            return 1;
        }
        faults = std::move(*parsed);
    }

    // The signals are taken by sigwait below, on this thread only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    auto service = DevService::start(options);
    if (!service) {
        std::fprintf(stderr, "[dev-service] %s\n", service.error().c_str());
        return 1;
    }
    for (auto& f : faults) (*service)->add_fault(std::move(f));
    std::printf("%s\n", (*service)->address().c_str());
    if (options.tls) {
        std::printf("expired https://127.0.0.1:%u\nmisnamed https://127.0.0.1:%u\n", (*service)->expired_port(),
                    (*service)->misnamed_port());
    }
    std::fflush(stdout);
    if (!options.state_dir.empty())
        std::fprintf(stderr, "[dev-service] nhật ký: %s\n", (options.state_dir / "requests.jsonl").c_str());
    int sig = 0;
    sigwait(&stop_signals, &sig);
    (*service)->stop();
    std::fprintf(stderr, "[dev-service] dừng (%d yêu cầu)\n", int((*service)->requests().size()));
    return 0;
}
