#pragma once
// When a held access token must be renewed: when none is held, within five minutes of its
// expiry, or once the marketplace refused it (401). Never at every tick. Shared by the pool
// threads of one connector.

#include <QtGlobal>
#include <atomic>
#include <limits>

namespace vornic {

class TokenClock {
public:
    static constexpr qint64 kMarginMs = qint64{5} * 60 * 1000;

    bool due(bool held, qint64 nowMs) const { return !held || nowMs >= renewAt_.load(); }
    // A new token; expiresAtMs 0: its life is unknown, so it is kept until refused.
    void renewed(qint64 expiresAtMs) {
        renewAt_ = expiresAtMs > 0 ? expiresAtMs - kMarginMs : std::numeric_limits<qint64>::max();
    }
    void refused() { renewAt_ = 0; }

private:
    std::atomic<qint64> renewAt_{0};
};

} // namespace vornic
