/*
 * Resetting drops only this variable's reference; other holders keep the object.
 */
#include "http/request_object.h"

namespace vantrel {

void ReleaseAutomationObject(SessionObject& object) {
  object.reset();
}

}  // namespace vantrel
