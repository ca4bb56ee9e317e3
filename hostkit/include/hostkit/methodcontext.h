#pragma once
// The scripted method context: the host's services for method bodies (IDDMethodContext
// and IDDMethodContext2). A script says what the user does at the prompts and how the
// device answers commands; the context records what the body asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/methodservices.h"
#include "hostkit/objects.h"
#include "platform/collection.h"

namespace hostkit {

// One prompt the body showed.
struct Prompt {
    std::string service;  // Acknowledge, Delay, SelectFromList, GetDevVarValue
    std::string text;
    std::vector<int32> ids;
    std::string options;   // SelectFromList
    std::string variable;  // GetDevVarValue
    int32 seconds = 0;     // Delay
};

// A person at the prompts, for hosts that ask someone (ddhost run). Each member returns
// false or nullopt when the user aborts at that prompt.
class MethodUser {
public:
    virtual ~MethodUser() = default;
    virtual bool Acknowledge(const Prompt& prompt) = 0;
    virtual bool Delay(const Prompt& prompt) = 0;
    virtual std::optional<int32> Select(const Prompt& prompt) = 0;
    // The value entered for prompt.variable.
    virtual std::optional<plat::Variant> Enter(const Prompt& prompt) = 0;
    virtual void ShowResponse(int32 command, int32 code) = 0;
};

struct MethodScript {
    // Answers to SelectFromList, in order. When they run out, the user cancels: the prompt
    // aborts the run (Aborted becomes true) and answers 0.
    std::vector<int32> choices;
    // Values entered at GetDevVarValue, in order; each becomes the named variable's current
    // value. When they run out, the user cancels as above and no value changes.
    std::vector<plat::Variant> entries;
    // The prompt (1-based, counting Acknowledge, Delay, SelectFromList and GetDevVarValue)
    // at which the user aborts; 0: never. The aborting prompt returns S_OK and sets Aborted.
    int abortAtPrompt = 0;
    // Response code of the device for a command sent with Send; nullptr: always 0.
    std::function<int32(int32 command)> device;
    // A safety net against bodies that never end: a prompt or Send beyond this many fails
    // with E_FAIL ("method run exceeded ...").
    int maxServiceCalls = 10000;
    // When set, the prompts ask this user instead of taking choices and entries from the
    // lists above (abortAtPrompt still aborts its prompt), and DisplayResponseStatus tells it.
    std::shared_ptr<MethodUser> user;
    // The text DictionaryString gives for a multilingual string; nullptr: its default text
    // (the part before the first tag, else the "|en|" part).
    std::function<std::string(std::string_view text)> dictionary;
};

class MethodContext final : public plat::Object<IDDMethodContext, IDDMethodContext2>, public ObjectBase {
public:
    explicit MethodContext(std::shared_ptr<Session> s);

    HRESULT STDMETHODCALLTYPE get_Aborted(VARIANT_BOOL* aborted) override;
    HRESULT STDMETHODCALLTYPE get_AbortMethods(ICollection** methods) override;
    HRESULT STDMETHODCALLTYPE AddAbortMethod(BSTR name) override;
    HRESULT STDMETHODCALLTYPE RemoveAbortMethod(BSTR name) override;
    HRESULT STDMETHODCALLTYPE ProcessAbort() override;
    HRESULT STDMETHODCALLTYPE SetStatusMaskA(int32 mask, int32 value) override;
    HRESULT STDMETHODCALLTYPE SetStatusActionA(int32 action) override;
    HRESULT STDMETHODCALLTYPE SetStatusMaskB(int32 mask, int32 value) override;
    HRESULT STDMETHODCALLTYPE SetStatusActionB(int32 action) override;
    HRESULT STDMETHODCALLTYPE Send(int32 command, IDDCharArray* status) override;
    HRESULT STDMETHODCALLTYPE DisplayResponseStatus(int32 command, int32 code) override;
    HRESULT STDMETHODCALLTYPE DictionaryString(BSTR text, BSTR* result) override;
    HRESULT STDMETHODCALLTYPE SetLocalVariables(ICollection* locals) override;
    HRESULT STDMETHODCALLTYPE Acknowledge(BSTR prompt, const int32* ids, int32 count) override;
    HRESULT STDMETHODCALLTYPE Delay(int32 seconds, BSTR prompt, const int32* ids, int32 count) override;
    HRESULT STDMETHODCALLTYPE SelectFromList(BSTR prompt, const int32* ids, int32 count, BSTR options, int32* choice) override;
    HRESULT STDMETHODCALLTYPE GetDevVarValue(BSTR prompt, const int32* ids, int32 count, BSTR name) override;
    HRESULT STDMETHODCALLTYPE AssignFloat(BSTR name, double value) override;
    HRESULT STDMETHODCALLTYPE AssignInt(BSTR name, int32 value) override;
    HRESULT STDMETHODCALLTYPE AssignIntVar(BSTR name, int32 value) override;
    HRESULT STDMETHODCALLTYPE AssignVar(BSTR destination, BSTR source) override;
    HRESULT STDMETHODCALLTYPE IntValue(BSTR name, int32* value) override;
    HRESULT STDMETHODCALLTYPE VarValue(BSTR name, int32* value) override;
    HRESULT STDMETHODCALLTYPE get_ActionValue(VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetActionValue(const VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE VarId(BSTR name, int32* id) override;
    HRESULT STDMETHODCALLTYPE SaveValues() override;
    HRESULT STDMETHODCALLTYPE Reserved() override;  // IDDMethodContext2

    // Replaces the script and starts a new run: not aborted, empty abort-method list,
    // nothing recorded.
    void Reset(MethodScript script);
    void SetActionValueSilently(plat::Variant v) { actionValue_ = std::move(v); }

    bool aborted() const { return aborted_; }
    const std::vector<std::string>& abortMethods() const { return abortMethods_; }
    const std::vector<Prompt>& prompts() const { return prompts_; }
    const std::vector<int32>& sent() const { return sent_; }  // commands, in order
    const std::vector<std::pair<int32, int32>>& responseStatusShown() const { return shown_; }
    int saveCount() const { return saves_; }
    const plat::Variant& actionValue() const { return actionValue_; }
    // (mask, value) of SetStatusMaskA / B and the actions, as last set; nullopt if never.
    std::optional<std::pair<int32, int32>> statusMaskA() const { return maskA_; }
    std::optional<std::pair<int32, int32>> statusMaskB() const { return maskB_; }
    std::optional<int32> statusActionA() const { return actionA_; }
    std::optional<int32> statusActionB() const { return actionB_; }
    IUnknown* localVariables() const { return locals_.Get(); }
    // The variable name that VarId gave this identifier; "" when unknown.
    std::string VarName(int32 id) const;
    // (method object, name) of every IDDComponentModel.MethodContext request, in order.
    const std::vector<std::pair<plat::ComPtr<IDDMethod>, std::string>>& requests() const { return requests_; }
    void AddRequest(IDDMethod* method, std::string name) {
        requests_.emplace_back(plat::ComPtr<IDDMethod>::Share(method), std::move(name));
    }

private:
    void BeginService();  // counts prompts and Sends against the safety net
    MethodScript script_;
    bool aborted_ = false;
    int prompts_seen_ = 0;
    int services_ = 0;
    std::size_t nextChoice_ = 0, nextEntry_ = 0;
    std::vector<std::string> abortMethods_;
    std::vector<Prompt> prompts_;
    std::vector<int32> sent_;
    std::vector<std::pair<int32, int32>> shown_;
    int saves_ = 0;
    plat::Variant actionValue_;
    std::optional<std::pair<int32, int32>> maskA_, maskB_;
    std::optional<int32> actionA_, actionB_;
    plat::ComPtr<IUnknown> locals_;
    std::vector<std::string> varIds_;  // id - 1 -> name
    std::vector<std::pair<plat::ComPtr<IDDMethod>, std::string>> requests_;
};

}  // namespace hostkit
