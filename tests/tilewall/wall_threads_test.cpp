// The wall driven from several threads at once while every tile reports from threads of
// its own: clean under ThreadSanitizer, no deadlock, and consistent answers.
#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "wall_fixture.h"

namespace {

struct HostState {
    CTilewallImpl* wall = nullptr;
    std::atomic<int> messages{0};
};

// The host looks tiles up from inside its business callback, as a real host does.
void CALLBACK LookUpOnBusiness(int window, int, const char*, long, long, const char*, long user) {
    auto* state = reinterpret_cast<HostState*>(user);
    char code[64];
    state->wall->GetWndCameraIndexCodeByIndex(window % 1000, code, sizeof code);
    state->wall->GetSelWndIndex();
    ++state->messages;
}

TEST_F(WallTest, ManyThreadsStartStopSwapEnlargeAndSwitchLayouts) {
    MakeWall(4, 2);
    HostState state;
    state.wall = &wall_;
    wall_.RegisterBusinessMsgCbfEx(&LookUpOnBusiness, reinterpret_cast<long>(&state));
    ASSERT_EQ(wall_.SetLayoutType(5), 1);  // sixteen tiles from here on

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Each tile's stream reports on a thread of its own.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            while (!stop) {
                for (size_t i = t; i < FakeTile::Count(); i += 4) {
                    if (FakeTile* tile = FakeTile::At(i)) tile->RaiseBusiness(BUSINES_MSG_START_PREVIEW);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // Host command threads: starts, stops, look-ups and layout switches.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(t);
            _tagRealPlayParam param{};
            std::snprintf(param.cameraIndexCode, sizeof param.cameraIndexCode, "cam%d", t);
            const int layouts[] = {2, 3, 5, 1};
            for (int round = 0; round < 150 && !stop; ++round) {
                unsigned index = random() % 16;
                switch (random() % 6) {
                    case 0:
                        wall_.StartPreviewByIndex(param, index, nullptr, nullptr);
                        break;
                    case 1:
                        wall_.StopPreviewByIndex(index);
                        break;
                    case 2:
                        wall_.SetLayoutType(layouts[random() % 4]);
                        break;
                    case 3:
                        wall_.StartPreviewInIdle(param, nullptr, nullptr, nullptr);
                        break;
                    case 4:
                        wall_.SetSelWnd(static_cast<int>(index));
                        break;
                    default: {
                        char code[64];
                        wall_.GetWndCameraIndexCodeByIndex(static_cast<int>(index), code, sizeof code);
                        wall_.GetIdlePreviewWndIndex();
                        wall_.IsAllIdle();
                    }
                }
            }
        });
    }
    // The UI thread: pumps (serving the layout switches), and the user drags and
    // double-clicks tiles.
    std::mt19937 random(99);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<int> finished{0};
    std::vector<std::thread> waiters;
    for (size_t i = 4; i < threads.size(); ++i) {
        waiters.emplace_back([&, i] {
            threads[i].join();
            ++finished;
        });
    }
    while (finished < 3 && std::chrono::steady_clock::now() < deadline) {
        wt::PumpUntilIdle();
        FakeTile* tile = FakeTile::At(random() % FakeTile::Count());
        FakeTile* other = FakeTile::At(random() % FakeTile::Count());
        if (tile && other) {
            if (random() % 4 == 0) {
                tile->RaiseWindowMsg(0x0203, 0, 0);
            } else {
                POINT at = other->Centre();
                tile->RaiseWindowMsg(0x0202, 0,
                                     static_cast<long>(static_cast<unsigned>(at.y) << 16 | (at.x & 0xFFFF)));
            }
        }
    }
    EXPECT_EQ(finished, 3) << "host command threads did not finish";
    stop = true;
    for (auto& w : waiters) w.join();
    for (int t = 0; t < 4; ++t) threads[t].join();
    EXPECT_GT(state.messages, 0);

    // The wall is still consistent: every index names one tile, and each tile one index.
    std::set<FakeTile*> seen;
    for (int i = 0; i < static_cast<int>(wall_.GetWindowCount()); ++i) {
        FakeTile* tile = Tile(i);
        if (tile) {
            EXPECT_TRUE(seen.insert(tile).second) << i;
        }
    }
}

// Tiles report from their own threads while they are destroyed (as a tile ends its stream
// thread); the host's look-ups from those reports find the wall gone, never half-freed.
TEST_F(WallTest, TilesReportingDuringTeardownFindNoHalfFreedWall) {
    MakeWall(4, 2);
    HostState state;
    state.wall = &wall_;
    wall_.RegisterBusinessMsgCbfEx(&LookUpOnBusiness, reinterpret_cast<long>(&state));
    for (int i = 0; i < 4; ++i) {
        Play(i, "cam");
        Tile(i)->reportOnDestroy = true;
    }
    state.messages = 0;
    wall_.FiniPreview();
    EXPECT_EQ(state.messages, 4);
    EXPECT_EQ(FakeTile::Count(), 0u);
    EXPECT_EQ(wall_.GetWndCameraIndexCodeByIndex(0, nullptr, 0), 0);
}

}  // namespace
