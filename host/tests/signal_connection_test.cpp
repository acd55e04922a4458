// SignalConnection with plain GObjects (a GCancellable's "cancelled" signal): no display needed.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

using rivori::platform::gtk::connect;
using rivori::platform::gtk::SignalConnection;

namespace {

void count(GCancellable*, gpointer calls) { ++*static_cast<int*>(calls); }

/** Cancels and resets, so the signal can fire again. */
void fire(GCancellable* cancellable) {
    g_cancellable_cancel(cancellable);
    g_cancellable_reset(cancellable);
}

TEST(SignalConnection, TheHandlerRunsWhileHeldAndNeverAfter) {
    GCancellable* cancellable = g_cancellable_new();
    int calls = 0;
    {
        SignalConnection held = connect(cancellable, "cancelled", count, &calls);
        fire(cancellable);
        EXPECT_EQ(calls, 1);
    }
    fire(cancellable);
    EXPECT_EQ(calls, 1) << "gone with its connection";
    g_object_unref(cancellable);
}

TEST(SignalConnection, AMoveHandsTheHandlerOnAndOnlyTheLastHolderEndsIt) {
    GCancellable* cancellable = g_cancellable_new();
    int calls = 0;
    std::vector<SignalConnection> kept;
    {
        SignalConnection first = connect(cancellable, "cancelled", count, &calls);
        kept.push_back(std::move(first));
        for (int i = 0; i < 8; ++i) kept.emplace_back();  // the vector moves its elements as it grows
    }
    fire(cancellable);
    EXPECT_EQ(calls, 1) << "the moved-from connection left the handler alone";

    SignalConnection assigned;
    assigned = std::move(kept.front());
    kept.clear();
    fire(cancellable);
    EXPECT_EQ(calls, 2);
    assigned = SignalConnection();
    fire(cancellable);
    EXPECT_EQ(calls, 2) << "assigning over a connection ends its handler";
    g_object_unref(cancellable);
}

// A window the toolkit has already destroyed and freed is the usual case: the
// connection must then find nothing to disconnect rather than touch freed memory.
TEST(SignalConnection, OutlivingItsInstanceIsNoFault) {
    int calls = 0;
    SignalConnection outlives;
    {
        GCancellable* cancellable = g_cancellable_new();
        outlives = connect(cancellable, "cancelled", count, &calls);
        SignalConnection moved_after = connect(cancellable, "cancelled", count, &calls);
        g_object_unref(cancellable);
        SignalConnection taken = std::move(moved_after);
    }
    outlives.disconnect();
    outlives.disconnect();
    EXPECT_EQ(calls, 0);
}

}  // namespace
