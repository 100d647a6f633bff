// The programmable platform behind the stand-in headers. Every call the
// gauge's code makes into the fake Windows and DirectSound goes into one
// journal, in call order; any call of a kind can be made to fail on its Nth
// occurrence. ResetFakePlatform() gives each test a fresh platform.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

enum class Api {
    GetModuleHandleA,
    FindResourceA,
    LoadResource,
    LockResource,
    SizeofResource,
    DirectSoundCreate,
    SetCooperativeLevel,
    CreateSoundBuffer,
    SetSpeakerConfig,
    Lock,
    Unlock,
    SetCurrentPosition,
    Play,
    Release,
};

const char* ApiName(Api api);

struct PlatformCall {
    Api api;
    std::string object;            // the buffer or device called, or the resource asked for
    std::vector<uint64_t> args;    // the call's arguments, as numbers
    std::vector<uint8_t> bytes;    // CreateSoundBuffer: the description, as passed
};

class PlatformJournal {
public:
    static std::vector<PlatformCall>& Calls();
    // The calls of one kind, in order.
    static std::vector<PlatformCall> Of(Api api);
    // Names of the buffers Play was called on, in order.
    static std::vector<std::string> Played();
};

class PlatformFaults {
public:
    // The `nth` call (from 1, counted since the reset) of `api` fails.
    static void Fail(Api api, int nth);
    // Counts a call of `api`; true when this one is to fail.
    static bool Counts(Api api);

private:
    static std::map<Api, int>& Seen();
    static std::map<Api, std::vector<int>>& Failing();
    friend void ResetFakePlatform();
};

void ResetFakePlatform();
