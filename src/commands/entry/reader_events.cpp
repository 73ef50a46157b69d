/*
 * Keeps a process-wide list of the sessions that turned reader events on and sends them evt 121
 * messages: a slot event goes only to its own session, a devices event to every listed session
 * that still wants it. The list holds weak references, so a closed session is not kept alive and
 * is dropped at the next enable or broadcast.
 */
#include "commands/entry/reader_events.hpp"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "protocol/send_json.hpp"

namespace reader_events {
namespace {

std::mutex listMutex;
std::vector<ChannelRef> listening;  // sessions that asked for the events, some maybe gone

}  // namespace

void enable(const ChannelPtr& channel, bool on) {
    channel->setReaderEvents(on);
    std::lock_guard lock(listMutex);
    // Dropping this channel before the push means enabling twice leaves it listed once; expired
    // entries go at the same time.
    std::erase_if(listening, [&](const ChannelRef& ref) {
        const ChannelPtr held = ref.lock();
        return !held || held == channel;
    });
    if (on) listening.push_back(channel);
}

void sendSlotEvent(const ChannelRef& channel, const char* reason, int slot, std::uint8_t type) {
    const ChannelPtr held = channel.lock();
    if (!held || !held->wantsReaderEvents()) return;
    sendJson(held, nlohmann::json{{"evt", kCode}, {"reason", reason}, {"rfIdx", slot}, {"devType", type}});
}

void sendDevicesChanged() {
    std::vector<ChannelPtr> receivers;
    {
        std::lock_guard lock(listMutex);
        std::erase_if(listening, [](const ChannelRef& ref) { return ref.expired(); });
        for (const ChannelRef& ref : listening)
            if (ChannelPtr held = ref.lock(); held && held->wantsReaderEvents())
                receivers.push_back(std::move(held));
    }
    const nlohmann::json event{{"evt", kCode}, {"reason", "devices"}};
    // Messages go out after listMutex is released, on strong references taken under it.
    for (const ChannelPtr& channel : receivers)
        sendJson(channel, event);
}

}  // namespace reader_events
