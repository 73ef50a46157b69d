/*
 * Runs the service program as a child process inside a throwaway home folder for end-to-end tests.
 * ServiceHome creates a temporary folder, puts a fake xdg-open first on PATH that appends every
 * URL it is given to a file, builds the child's environment and spawns the program with stdout and
 * stderr sent to one file. ServiceHome::run waits for a one-off command to finish. RunningService
 * starts a long-lived service on a port, waits until it answers, and sends it SIGTERM when stopped
 * or destroyed. The free helpers read files, pick a free loopback port and log in over WebSocket
 * with the password taken from the configuration file.
 */
#include "service_process.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "http_client.hpp"

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// RFDOCK_BIN_DIR is a compile-time macro, so programs are always looked up in the build's binary
// folder.
std::string programPath(const std::string& name) {
    return std::string(RFDOCK_BIN_DIR) + "/" + name;
}

ServiceHome::ServiceHome() {
    std::string pattern = (fs::temp_directory_path() / "rfdock-e2e-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so on success `pattern` holds the folder it created.
    home_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    fs::create_directories(home_ + "/bin");
    const std::string fake = home_ + "/bin/xdg-open";
    // It talks on both outputs, as a real one may; the URL is recorded last, so once it is there
    // the talk has been written.
    std::ofstream(fake) << "#!/bin/sh\necho \"xdg-open says: opening $1\"\n"
                           "echo \"xdg-open complains: no browser for $1\" >&2\n"
                           "echo \"$1\" >> \"$HOME/opened-urls\"\n";
    // owner_all gives the owner execute permission, which the shell needs to run the script found
    // on PATH.
    fs::permissions(fake, fs::perms::owner_all);
}

// The error_code overload keeps the destructor from throwing when removal fails.
ServiceHome::~ServiceHome() {
    std::error_code ec;
    fs::remove_all(home_, ec);
}

std::string ServiceHome::logText() const {
    std::string text;
    std::error_code ec;
    // Every .log file in the logs folder is appended in directory-iterator order, which is
    // unspecified; a missing logs folder sets `ec` and yields an empty string.
    for (const auto& entry : fs::directory_iterator(dataDir() + "/logs", ec))
        if (entry.path().extension() == ".log") text += readText(entry.path().string());
    return text;
}

void ServiceHome::writeConfig(const std::string& text) const {
    fs::create_directories(dataDir() + "/etc");
    std::ofstream(confFile()) << text;
}

// Makes a self-signed certificate with an unencrypted 2048-bit RSA key (-nodes) valid for two
// days; its output is silenced and its exit status is ignored.
void ServiceHome::writeCertificate(const std::string& commonName) const {
    const std::string ssl = dataDir() + "/ssl";
    fs::create_directories(ssl);
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + commonName +
                                " -keyout " + ssl + "/host.key -out " + ssl + "/host.crt >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
}

std::string ServiceHome::openedUrls() const {
    return readText(home_ + "/opened-urls");
}

std::string ServiceHome::awaitOpenedUrls() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string urls = openedUrls();
    // Polls every 10 ms for up to 5 s until the file ends with a newline. The script writes the
    // URL line last, so a complete line means its other output is already written. After the
    // deadline, whatever has been read is returned.
    while ((urls.empty() || urls.back() != '\n') && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        urls = openedUrls();
    }
    return urls;
}

std::vector<std::string> ServiceHome::environment() const {
    const char* path = std::getenv("PATH");
    // HOME can be overridden through homeVariable_, but RFDOCK_HOME is always the temporary
    // folder. Putting its bin first on PATH makes the fake xdg-open shadow any real one. A fixed
    // PATH is used when the test runner has none.
    std::vector<std::string> env = {"HOME=" + homeVariable_.value_or(home_), "RFDOCK_HOME=" + home_,
                                    "PATH=" + home_ + "/bin:" + (path ? path : "/usr/bin:/bin"),
                                    "LANG=C.UTF-8"};
    env.insert(env.end(), extraVariables_.begin(), extraVariables_.end());
    return env;
}

pid_t ServiceHome::spawn(const std::vector<std::string>& args, const std::string& outputFile) const {
    // The environment is built before fork, so the child only opens files, duplicates descriptors
    // and execs.
    std::vector<std::string> env = environment();
    const pid_t pid = ::fork();
    // The parent gets the child's pid, or -1 if fork failed; only the child, which sees 0, goes
    // on.
    if (pid != 0) return pid;
    // The output file is truncated on every spawn, and stdout and stderr share it.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    // stdin comes from /dev/null, so the child can never block on terminal input.
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    // The descriptor limit is set in the child alone, so the test process keeps its own limit.
    if (fileLimit_) ::setrlimit(RLIMIT_NOFILE, &*fileLimit_);
    std::vector<char*> argv;
    const std::string program = programPath(program_);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

namespace {

// Polls every 10 ms. It returns the exit code, or -1 when the child died by a signal or was killed
// after the deadline. It returns -2 when the deadline passed and killWhenLate is false; the child
// is then still running and unreaped.
int waitWithLimit(pid_t pid, std::chrono::milliseconds limit, bool killWhenLate = true) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            if (!killWhenLate) return -2;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CommandResult ServiceHome::run(const std::vector<std::string>& args, std::chrono::milliseconds limit) const {
    // Every run shares one output file, so each run overwrites the last; it is read only after the
    // child has exited or been killed.
    const std::string outputFile = home_ + "/command-output";
    const pid_t pid = spawn(args, outputFile);
    CommandResult result;
    result.status = waitWithLimit(pid, limit);
    result.output = readText(outputFile);
    return result;
}

// Binds to port 0 on loopback so the kernel picks a free port, reads it back with getsockname,
// then closes the socket so the service can bind that port.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool waitForPing(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto res = httpRequest(port, "GET", "/ping");
        // Only a body of exactly "pong" counts; connection failures are retried every 50 ms until
        // the deadline.
        if (res && res->body == "pong") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool waitForPort(int port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checks only that a TCP connection opens, for TLS services where the plain HTTP ping
        // cannot be used.
        if (RawConnection(port).connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

RunningService::RunningService(const ServiceHome& home, int port, std::vector<std::string> extraArgs,
                               bool tls)
    : home_(home), port_(port), outputFile_(home.path() + "/service-output-" + std::to_string(port)) {
    std::vector<std::string> args = {"-p", std::to_string(port)};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = home_.spawn(args, outputFile_);
    ready_ = tls ? waitForPort(port) : waitForPing(port);
}

RunningService::~RunningService() {
    stop();
}

int RunningService::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    // SIGTERM first; waitWithLimit sends SIGKILL if the service has not exited within 10 s.
    // Resetting pid_ makes a second stop, including the destructor's, return -1 at once.
    const int status = waitWithLimit(pid_, std::chrono::seconds(10));
    pid_ = -1;
    return status;
}

int RunningService::waitExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    // Never kills. On -2 pid_ is kept, so a later stop can still end the process; the caller then
    // sees -1.
    const int status = waitWithLimit(pid_, limit, false);
    if (status != -2) pid_ = -1;
    return status == -2 ? -1 : status;
}

std::string servicePassword(const ServiceHome& home) {
    const std::string conf = readText(home.confFile());
    // Takes the text after "\npass = " up to the end of that line; the leading newline means a
    // pass line on the file's first line is not found.
    const auto at = conf.find("\npass = ") + 8;
    return conf.substr(at, conf.find('\n', at) - at);
}

std::string loginMessage(const ServiceHome& home) {
    return nlohmann::json{{"ack", "login"}, {"code", 0}, {"user", "public"}, {"pass", servicePassword(home)}}
        .dump();
}

bool logIn(WsClient& ws, const ServiceHome& home) {
    if (!ws.sendText(loginMessage(home))) return false;
    const auto reply = ws.receive();
    return reply && nlohmann::json::parse(*reply).value("err", -1) == 0;
}

bool logIn(RawWebSocket& ws, const ServiceHome& home) {
    if (!ws.socket().send(RawWebSocket::frame(1, loginMessage(home)))) return false;
    // The reply is one small unmasked text frame, its JSON after a two-byte header.
    std::string received;
    // Reads until a '}' appears or receiveSome returns nothing.
    for (std::string some;
         received.find('}') == std::string::npos && !(some = ws.socket().receiveSome()).empty();)
        received += some;
    // Success is matched on the literal text `"err": 0,`, so it depends on the service's JSON
    // spacing and on err not being the last key.
    return received.find("\"err\": 0,") != std::string::npos;
}
