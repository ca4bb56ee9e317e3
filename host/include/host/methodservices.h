/*
 * Declares the COM interfaces through which a method body reaches the host. IDDCharArray is a
 * byte-buffer local that can be read and written as text or byte by byte. IDDMethodContext carries
 * the body's services: abort handling, status masks and actions, sending commands, prompting with
 * identifier arrays, reading and assigning variables by name, and saving values. IDDMethodContext2
 * has a single reserved member.
 */
#pragma once
// The host's services for method bodies.
#include "host/hosttypes.h"
#include "platform/collection.h"

// The interface identifiers that QueryInterface callers pass to obtain each of the three
// interfaces below.
DECLARE_IID(IDDCharArray, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0020}")
DECLARE_IID(IDDMethodContext, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0021}")
DECLARE_IID(IDDMethodContext2, "{6C0E5A10-4F3B-4B8E-9E21-3A1D5B7C0022}")

// A character-array local of a body: a byte buffer of fixed size.
struct IDDCharArray : IUnknown {
    // Sets the buffer's size in bytes; Element indexes count within that size.
    virtual HRESULT STDMETHODCALLTYPE SetSize(int32 count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Text(BSTR* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Text(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Element(int32 index, std::uint8_t* byte) = 0;  // 0-based
    virtual HRESULT STDMETHODCALLTYPE put_Element(int32 index, std::uint8_t byte) = 0;
};

// Identifier arrays travel as a pointer and a count; (nullptr, 0) stands for 0.
struct IDDMethodContext : IUnknown {
    // Aborted arrives as a VARIANT_BOOL, so a true answer is VARIANT_TRUE rather than 1.
    virtual HRESULT STDMETHODCALLTYPE get_Aborted(VARIANT_BOOL* aborted) = 0;
    // The abort-method list: a collection of IDDItemRef objects, in list order.
    virtual HRESULT STDMETHODCALLTYPE get_AbortMethods(ICollection** methods) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddAbortMethod(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveAbortMethod(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessAbort() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatusMaskA(int32 mask, int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatusActionA(int32 action) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatusMaskB(int32 mask, int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatusActionB(int32 action) = 0;
    // The status argument is a character-array local of the body, handed over as an IDDCharArray.
    virtual HRESULT STDMETHODCALLTYPE Send(int32 command, IDDCharArray* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DisplayResponseStatus(int32 command, int32 code) = 0;
    virtual HRESULT STDMETHODCALLTYPE DictionaryString(BSTR text, BSTR* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLocalVariables(ICollection* locals) = 0;
    virtual HRESULT STDMETHODCALLTYPE Acknowledge(BSTR prompt, const int32* ids, int32 count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Delay(int32 seconds, BSTR prompt, const int32* ids, int32 count) = 0;
    // Like the other prompts, this takes the identifier array as ids and count; the answer comes
    // back through choice.
    virtual HRESULT STDMETHODCALLTYPE SelectFromList(BSTR prompt, const int32* ids, int32 count, BSTR options, int32* choice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevVarValue(BSTR prompt, const int32* ids, int32 count, BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE AssignFloat(BSTR name, double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AssignInt(BSTR name, int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AssignIntVar(BSTR name, int32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE AssignVar(BSTR destination, BSTR source) = 0;
    virtual HRESULT STDMETHODCALLTYPE IntValue(BSTR name, int32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE VarValue(BSTR name, int32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ActionValue(VARIANT* value) = 0;
    // The value arrives as a pointer to const, so the callee only reads it and the caller keeps
    // ownership.
    virtual HRESULT STDMETHODCALLTYPE SetActionValue(const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE VarId(BSTR name, int32* id) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveValues() = 0;
};

// Asked for by every body; none of its members is called.
struct IDDMethodContext2 : IUnknown {
    // The interface's only member.
    virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
};
