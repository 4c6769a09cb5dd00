// The named-variable bus: owners register storage under a name, gauges bind
// to it; when an owner lets go, every record bound to the name is cleared.
#include <algorithm>

#include "host_internal.h"

namespace host {

const NamedVariable* Host::named_variable(const std::string& name) const {
    for (const auto& n : named_) {
        if (n.name == name) return &n;
    }
    return nullptr;
}

std::vector<BusName> Host::bus() const {
    std::vector<BusName> names;
    for (const auto& n : named_) names.push_back(BusName{n.name, &n, {}});
    for (const auto& request : bind_requests_) {
        const auto& name = request.first;
        const auto* binder = request.second;
        auto it = std::find_if(names.begin(), names.end(), [&](const BusName& b) { return b.name == name; });
        if (it == names.end()) it = names.insert(names.end(), BusName{name, nullptr, {}});
        const std::string label = binder ? binder->label : "?";
        if (std::find(it->bound_by.begin(), it->bound_by.end(), label) == it->bound_by.end()) {
            it->bound_by.push_back(label);
        }
    }
    return names;
}
void Host::svc_named_var_register(void* storage, uint32_t type, const char* name) {
    if (storage == nullptr || name == nullptr || name[0] == '\0') {
        fault("host_named_var_register was given no storage or no name");
        return;
    }
    for (auto& n : named_) {
        if (n.name != name) continue;
        if (n.owner != current_) {
            fault(std::string("named variable \"") + name + "\" is already registered by " +
                  (n.owner ? n.owner->label : std::string("another gauge")));
            return;
        }
        n.storage = storage;
        n.type = type;
        return;
    }
    named_.push_back(NamedVariable{name, storage, type, current_});
}

void Host::svc_named_var_bind(HOST_VAR* var, const char* name) {
    if (var == nullptr || name == nullptr) return;
    var->var_pointer = nullptr;
    const std::pair<std::string, Gauge*> request{name, current_};
    if (std::find(bind_requests_.begin(), bind_requests_.end(), request) == bind_requests_.end()) {
        bind_requests_.push_back(request);
    }
    // Bound once, at bind time: a name registered later stays unbound here.
    for (const auto& n : named_) {
        if (n.name != name) continue;
        var->var_pointer = n.storage;
        var->var_type = n.type;
        bindings_.push_back(Binding{var, n.name, current_});
        return;
    }
}

void Host::svc_named_var_unregister(const char* name) {
    if (name == nullptr) return;
    auto it = std::find_if(named_.begin(), named_.end(), [&](const NamedVariable& n) { return n.name == name; });
    if (it == named_.end() || it->owner != current_) return;
    // Nobody may write into the owner's storage once it has let go of it.
    for (auto& b : bindings_) {
        if (b.name == name) b.record->var_pointer = nullptr;
    }
    std::erase_if(bindings_, [&](const Binding& b) { return b.name == name; });
    named_.erase(it);
}

}  // namespace host
