#include "macos/CoreGraphics/EventSourceRecord.hpp"

namespace cg {

EventFilterMask EventSource::localEventsFilter(EventSuppressionState state) const {
    return state == EventSuppressionState::remoteMouseDrag ? duringRemoteDrag_ : duringInterval_;
}

void EventSource::setLocalEventsFilter(EventSuppressionState state, EventFilterMask filter) {
    filter &= eventFilterMaskPermitAllEvents;
    if (state == EventSuppressionState::remoteMouseDrag)
        duringRemoteDrag_ = filter;
    else if (state == EventSuppressionState::suppressionInterval)
        duringInterval_ = filter;
}

}  // namespace cg
