// The periodic repair of the block filters, as the policy thread sees it.
#pragma once

namespace vantrel {

// Applies again whatever enabled policy is not enforced. Implemented by the network
// policy coordinator, which serialises its callers.
class PolicyReconciler {
public:
    virtual ~PolicyReconciler() = default;

    // Throws when the policies cannot be read or their outcome recorded.
    virtual void reconcile() = 0;
};

}  // namespace vantrel
