// GET /devices on the service of this machine (which has no readers) and on the simulator, and the
// rules it shares with the other routes.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "http_client.hpp"
#include "service_process.hpp"
#include "sim_service.hpp"

using nlohmann::json;

TEST(Devices, ServiceOnAMachineWithoutReadersListsNone) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();

    // The Origin header is sent so the reply can be checked for echoing it back in
    // access-control-allow-origin.
    auto res = httpRequest(service.port(), "GET", "/devices", {{"Origin", "https://app.example"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->headers["content-type"], "application/json");
    EXPECT_EQ(res->headers["access-control-allow-origin"], "https://app.example");
    const json survey = json::parse(res->body);
    // This machine has no readers, so the devices list must be empty; serial ports may still be
    // present, so only the shape of each port entry is checked.
    EXPECT_EQ(survey["devices"], json::array());
    ASSERT_TRUE(survey["ports"].is_array());
    for (const json& port : survey["ports"]) {
        EXPECT_TRUE(port["port"].is_string());
        // Only port types 2 and 5 may appear, the same two types the simulator test expects among
        // its ports.
        EXPECT_TRUE(port["type"] == 2 || port["type"] == 5) << port;
        EXPECT_TRUE(port["canOpen"].is_boolean()) << port;
    }
    EXPECT_TRUE(survey["portGrabbers"].is_array());
}

TEST(Devices, ForeignHostIsRefusedAsForEveryRoute) {
    ServiceHome home;
    const int port = freePort();
    home.writeConfig("[server]\nsrvHost = 127.0.0.1\n");
    RunningService service(home, port);
    ASSERT_TRUE(service.ready());
    EXPECT_TRUE(httpRequest(port, "GET", "/devices", {}, "127.0.0.1:" + std::to_string(port)));
    EXPECT_FALSE(httpRequest(port, "GET", "/devices", {}, "evil.example"));
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pcscd that takes connections and never answers: a socket that listens, and nobody accepts.
class SilentPcscd {
  public:
    // The socket's path is handed to the service through PCSCLITE_CSOCK_NAME, so the service
    // connects here instead of to a real pcscd. Since listen is called but accept never is,
    // connections wait in the backlog and nothing is ever answered.
    explicit SilentPcscd(ServiceHome& home) : path_(home.path() + "/pcscd.comm") {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying at most the size of sun_path minus one leaves its zeroed last byte as the
        // terminator, so a longer home path is cut short rather than overrunning the buffer.
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        // A failure at any of the three steps leaves listening_ false, and the tests assert on it
        // before starting the service.
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 64) == 0;
        // The variable is added whether or not the bind succeeded; the tests stop at the
        // listening() assertion before the service starts.
        home.addVariable("PCSCLITE_CSOCK_NAME=" + path_);
    }
    ~SilentPcscd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool listening() const { return listening_; }

  private:
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

}  // namespace

TEST(Devices, APcscdThatNeverAnswersIsNamedAndHoldsUpNothingElse) {
    ServiceHome home;
    SilentPcscd pcscd(home);
    ASSERT_TRUE(pcscd.listening());
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();

    std::optional<HttpResult> devices;
    const auto start = Clock::now();
    // The survey runs on its own thread so that pings can go out while it waits on pcscd.
    std::thread survey([&] { devices = httpRequest(service.port(), "GET", "/devices"); });
    // Eight pings, each answered within 500 ms, show that the waiting survey does not hold up the
    // workers serving other requests.
    for (int i = 0; i < 8; ++i) {  // every worker, while the survey waits
        const auto pingStart = Clock::now();
        EXPECT_TRUE(httpRequest(service.port(), "GET", "/ping")) << i;
        EXPECT_LT(Clock::now() - pingStart, 500ms) << i;
    }
    survey.join();
    // The whole survey must end within 5 s, so the service gives up on pcscd instead of waiting
    // for it.
    EXPECT_LT(Clock::now() - start, 5s);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->status, 200) << devices->body;
    const json pcsc = json::parse(devices->body)["pcsc"];
    EXPECT_EQ(pcsc["state"], "pcscd not answering");
    EXPECT_EQ(pcsc["running"], false);

    // Meanwhile pcscd counts as not answering: a type 7 open fails at once.
    WsClient ws(service.port());
    // Code 100 creates slot 0 with devType 7, then code 105 opens it.
    ASSERT_TRUE(logIn(ws, home));
    ws.sendText(R"({"ack":"s","code":100,"rfIdx":0,"devType":7})");
    EXPECT_EQ(json::parse(*ws.receive())["err"], 0);
    const auto openStart = Clock::now();
    ws.sendText(R"({"ack":"o","code":105,"rfIdx":0,"open":true})");
    const auto opened = ws.receive();
    ASSERT_TRUE(opened);
    // A retval of 1 means opened, as openSlot in family_service checks; here it must not be 1, and
    // the answer must come within 1 s because pcscd is already counted as not answering.
    EXPECT_NE(json::parse(*opened)["retval"], 1);
    EXPECT_LT(Clock::now() - openStart, 1s);
}

TEST(Devices, AServiceWaitingOnAPcscdThatNeverAnswersStopsAtOnce) {
    ServiceHome home;
    SilentPcscd pcscd(home);
    ASSERT_TRUE(pcscd.listening());
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    std::thread survey([&] { httpRequest(service.port(), "GET", "/devices"); });
    // The pause lets the survey reach its wait on pcscd before the stop begins.
    std::this_thread::sleep_for(300ms);
    const auto start = Clock::now();
    // Stop must return exit code 0 within 3 s, even with the survey still pending.
    EXPECT_EQ(service.stop(), 0);
    EXPECT_LT(Clock::now() - start, 3s) << "it waited for pcscd";
    survey.join();
}

TEST(Devices, SimulatorListsItsVirtualReadersWithTheirTypes) {
    SimService service;
    // Types 1 to 6 are added; the survey lists 1, 3, 4 and 6 as devices and 2 and 5 as ports, so
    // each type appears exactly once, in one list or the other.
    for (std::uint8_t type = 1; type <= 6; ++type)
        service.readers.add(type);
    ASSERT_TRUE(service.ready());

    const auto res = httpRequest(service.port(), "GET", "/devices");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const json survey = json::parse(res->body);
    std::multiset<std::pair<int, std::string>> devices;
    for (const json& device : survey["devices"]) {
        devices.emplace(device["type"].get<int>(),
                        device["link"].get<std::string>() + " " + device["ids"].get<std::string>());
        EXPECT_EQ(device["canOpen"], true) << device;
    }
    EXPECT_EQ(devices,
              (std::multiset<std::pair<int, std::string>>{
                  {1, "HID 10c4:0210"}, {3, "HID 1a86:e010"}, {4, "HID 0483:5751"}, {6, "USB 1a86:7523"}}));
    std::multiset<int> portTypes;
    for (const json& port : survey["ports"]) {
        portTypes.insert(port["type"].get<int>());
        // Each port must be the path the simulator reports for the reader of that type.
        EXPECT_EQ(port["port"], service.readers.portOf(port["type"].get<int>())) << port;
        EXPECT_EQ(port["canOpen"], true) << port;
    }
    EXPECT_EQ(portTypes, (std::multiset<int>{2, 5}));
    // Nothing of the machine behind it: the simulator's ports are its own.
    EXPECT_EQ(survey["portGrabbers"], json::array());
}
