#pragma once
// A session's RfWork on a fake channel with reader slot 0 made (type 4, never opened), for the
// handler tests that check what a handler answers before any card traffic.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/rf_work.hpp"
#include "support/crypto_support.hpp"
#include "support/fake_channel.hpp"

template <int (RfWork::*Handler)(GCODE, const nlohmann::json&, nlohmann::json&)>
class HandlerFixture : public WithCryptoProviders {
  protected:
    void SetUp() override {
        nlohmann::json reply = nlohmann::json::object();
        ASSERT_EQ(work.workRfReader(100, {{"rfIdx", 0}, {"devType", 4}}, reply), 1);
    }

    // The handler's result, and the reply it left.
    std::pair<int, nlohmann::json> runRequest(GCODE code, const nlohmann::json& request) {
        nlohmann::json reply = nlohmann::json::object();
        const int result = (work.*Handler)(code, request, reply);
        return {result, reply};
    }
    // The request {"rfIdx":0,"cpuId":0 and then `fields`, each starting with a comma.
    std::pair<int, nlohmann::json> run(GCODE code, const std::string& fields) {
        return runRequest(code, nlohmann::json::parse(R"({"rfIdx":0,"cpuId":0)" + fields + "}"));
    }

    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    RfWork work{channel};
};
