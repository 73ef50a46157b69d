#pragma once
// The start of the card command suites: a service with one simulated reader whose field the test
// fills, and a logged-in client with that reader open in slot 0. FamilyService runs a suite on the
// readers of each family it is instantiated with.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>

#include "sim/field/type_a_commands.hpp"
#include "sim_service.hpp"

namespace family_service {

struct Family {
    const char* name;
    int type;
};

inline void PrintTo(const Family& family, std::ostream* os) {
    *os << family.name;
}

// The request with slot 0's rfIdx.
inline nlohmann::json slot(nlohmann::json fields = nlohmann::json::object()) {
    fields["rfIdx"] = 0;
    return fields;
}

class ReaderService {
  protected:
    // Adds a reader of `type` to the service with the test's field on it.
    void addReader(std::uint8_t type) {
        ASSERT_TRUE(service.ready());
        type_ = type;
        service.readers.add(type);
        ASSERT_TRUE(rfsim::attachField(reader(), field));
    }
    // Creates slot 0 for the reader's type on `session` and opens it.
    void openSlot(SimClient& session) {
        ASSERT_TRUE(session.loggedIn());
        ASSERT_EQ(session.call(100, slot({{"devType", type_}}))["err"], 0);
        ASSERT_EQ(session.call(105, slot({{"open", true}}), std::chrono::seconds(30))["retval"], 1);
    }

    rfsim::VirtualReader& reader() { return service.readers.reader(type_); }
    std::uint8_t type() const { return type_; }
    nlohmann::json call(int code, nlohmann::json request = slot()) {
        return client.call(code, std::move(request));
    }

    SimService service;
    std::shared_ptr<rfsim::VirtualField> field = std::make_shared<rfsim::VirtualField>();
    SimClient client{service};

  private:
    std::uint8_t type_ = 0;
};

// The reader of the family the suite runs for, open in the client's slot 0.
class FamilyService : public testing::TestWithParam<Family>, protected ReaderService {
  protected:
    void SetUp() override {
        addReader(static_cast<std::uint8_t>(GetParam().type));
        openSlot(client);
    }
};

}  // namespace family_service
