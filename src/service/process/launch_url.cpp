#include "service/process/launch_url.hpp"

namespace {
constexpr std::string_view kLaunchPrefix = "rfdock://start/?";
}

LaunchArguments rewriteLaunchUrl(int argc, char** argv) {
    LaunchArguments out;
    for (int i = 0; i < argc; ++i)
        out.args.emplace_back(argv[i] ? argv[i] : "");
    if (argc != 2) return out;

    std::string arg = out.args[1];
    // Launchers may leave the quotes they put around the URL.
    if (!arg.empty() && arg.back() == '"') arg.pop_back();
    if (!arg.empty() && arg.front() == '"') arg.erase(0, 1);
    // The URL is the whole argument: a prefix met inside another text is nobody's launch link.
    if (!arg.starts_with(kLaunchPrefix)) return out;

    out.launchedByUrl = true;
    out.args.resize(1);
    const std::string rest = arg.substr(kLaunchPrefix.size());
    std::size_t start = 0;
    while (start <= rest.size()) {
        const auto amp = rest.find('&', start);
        const auto end = amp == std::string::npos ? rest.size() : amp;
        if (end > start) out.args.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool launchUrlMayRun(const CommandLine& line) {
    return !line.signal && !line.help && !line.version;
}
