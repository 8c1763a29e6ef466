/*
 * Gives each test a fresh loopback server and an ApiClient whose shared configuration points at
 * that server with a fixed user agent; tests then inspect what the server recorded, through
 * onlyRequest when exactly one request is expected.
 */
#pragma once

#include <gtest/gtest.h>  // before cpprest, whose U() macro clashes with gtest

#include "ApiClient.h"
#include "ApiConfiguration.h"
#include "LoopbackServer.h"


#include <memory>

// A client configured for a fresh loopback server.
class ClientFixture : public ::testing::Test
{
protected:
    // Members are built in declaration order (server, configuration, client), so the client gets
    // the configuration already made, and the base URL can use the server's port.
    ClientFixture()
        : configuration(std::make_shared<orchestrator::api::ApiConfiguration>()),
          client(std::make_shared<orchestrator::api::ApiClient>(configuration))
    {
        configuration->setBaseUrl(utility::conversions::to_string_t(server.baseUrl()));
        configuration->setUserAgent(U("Veltaris Enroller"));
    }

    testing_support::RecordedRequest onlyRequest() const
    {
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? testing_support::RecordedRequest() : requests.front();
    }

    testing_support::LoopbackServer server;
    std::shared_ptr<orchestrator::api::ApiConfiguration> configuration;
    std::shared_ptr<orchestrator::api::ApiClient> client;
};
