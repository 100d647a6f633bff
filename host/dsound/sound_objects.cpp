// The recording DirectSound: a device object and sound buffers that serve the
// calls the gauge makes, keep every buffer's bytes, and report each call to
// the host. With forwarding on, the objects stand in front of Wine's own and
// pass every served call on, so that the results are the builtin's.
//
// Objects are never freed: after its last Release an object only answers
// that it is gone, so that a gauge that calls it anyway is reported instead of
// crashing the host. A buffer gives back its bytes then, though: an envelope
// sweep makes nine buffers a cell, thousands of cells in one process.
#include "recorder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::string Address(const void* p) { return p ? Printed("0x%08lx", static_cast<unsigned long>(uintptr_t(p))) : "null"; }

// Null also serves as the verdict: SetCooperativeLevel refuses a level that has no name here.
const char* CooperativeLevelName(DWORD level)
{
    switch (level) {
    case DSSCL_NORMAL: return "DSSCL_NORMAL";
    case DSSCL_PRIORITY: return "DSSCL_PRIORITY";
    case DSSCL_EXCLUSIVE: return "DSSCL_EXCLUSIVE";
    case DSSCL_WRITEPRIMARY: return "DSSCL_WRITEPRIMARY";
    default: return nullptr;
    }
}

// A format DirectSound can play from a secondary buffer: PCM, mono or stereo,
// 8 or 16 bits, with its block size and byte rate consistent.
const char* FormatProblem(const WAVEFORMATEX* format)
{
    // The checks run in order and the first problem found is the one reported.
    if (!format) return "no format";
    if (format->wFormatTag != WAVE_FORMAT_PCM) return "the format is not PCM";
    if (format->nChannels < 1 || format->nChannels > 2) return "the format has neither one nor two channels";
    if (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) return "the format has neither 8 nor 16 bits";
    // 16-bit stereo gives 2 * 16 / 8 = 4 bytes a block; at 22050 blocks a second the byte rate
    // checked below must then be 88200.
    if (format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) return "the block size does not fit the format";
    if (format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return "the sample rate is out of range";
    if (format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign) return "the byte rate does not fit the format";
    return nullptr;
}

// IUnknown's QueryInterface and AddRef, the same for the device and its
// buffers: `kind` names the object in a misuse report, `own` is the one
// interface it answers to besides IUnknown.
template <typename Interface>
HRESULT AnswerQueryInterface(const char* method, const std::string& name, const char* kind, LONG& refs,
                             REFIID iid, const IID& own, Interface* self, void** object)
{
    // Shows the address of the caller's pointer variable, not the interface stored in it.
    CallReport call(method, name, [object] { return Address(object); });
    if (refs == 0) return call.Misuse(DSERR_INVALIDCALL, Printed("called on a %s after its last Release", kind));
    if (!object) return call.Misuse(DSERR_INVALIDPARAM, "no place for the interface");
    if (iid != IID_IUnknown && iid != own) {
        *object = nullptr;
        return call.Finish(E_NOINTERFACE);
    }
    // The caller now owns this reference and must give it back with Release.
    ++refs;
    *object = self;
    return call.Finish(DS_OK);
}

// A call failed because the failure plan asked for it.
HRESULT Injected(CallReport& call, HRESULT result)
{
    // Marks the report, so that a planned failure can be told from one that the builtin returned.
    // It does not count as misuse.
    call.detail = [] { return "failed on request"; };
    return call.Finish(result);
}

ULONG AnswerAddRef(const char* method, const std::string& name, const char* kind, LONG& refs)
{
    CallReport call(method, name, [] { return ""; });
    // The count stays 0, so an AddRef cannot bring a released object back. The temporary string
    // lasts until FinishCount has returned.
    if (refs == 0) return call.FinishCount(0, Printed("AddRef on a %s after its last Release", kind).c_str());
    return call.FinishCount(++refs);
}

// Holds its own copy of the sound bytes, because comparing them with the gauge's resources is how
// a buffer gets its name. Without an inner buffer, Lock hands out pointers into that copy; with
// one, Lock hands out the inner buffer's memory, and Unlock copies what was written. The creator
// holds the first reference. At count 0 the object remains as a shell that reports each further
// call.
class RecordingBuffer final : public IDirectSoundBuffer {
public:
    // Members are initialized in the order of their declaration, so bytes_ must stay declared
    // before sound_, which is looked up from the zero-filled bytes. The reference to inner passes
    // to this object.
    RecordingBuffer(int number, DWORD size, IDirectSoundBuffer* inner)
        : number_(number), bytes_(size), sound_(SoundNameOf(bytes_.data(), bytes_.size())), inner_(inner)
    {
        ++LiveBufferCount;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return AnswerQueryInterface("IDirectSoundBuffer::QueryInterface", Name(), "buffer", refs_, iid,
                                    IID_IDirectSoundBuffer, static_cast<IDirectSoundBuffer*>(this), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return AnswerAddRef("IDirectSoundBuffer::AddRef", Name(), "buffer", refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        CallReport call("IDirectSoundBuffer::Release", Name(), [] { return ""; });
        if (refs_ == 0) return call.FinishCount(0, "Release on a buffer after its last Release");
        HRESULT ignored;
        // Tested before the count goes down: the caller sees the old count, and the buffer stays
        // usable and counted as live.
        if (TakeInjectedFailure(FailableCall::Release, &ignored)) return call.FinishCount(refs_);
        if (--refs_ == 0) {
            --LiveBufferCount;
            // Swapping with an empty vector gives the memory back; clear() would keep it
            // allocated.
            std::vector<BYTE>().swap(bytes_);
            if (inner_) inner_->Release();
            inner_ = nullptr;
        }
        return call.FinishCount(refs_);
    }

    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD count, void** first, DWORD* firstBytes, void** second,
                                   DWORD* secondBytes, DWORD flags) override
    {
        // Offset and count are captured by value here, before the flags below replace them, so the
        // report shows what the caller passed.
        CallReport call("IDirectSoundBuffer::Lock", Name(),
                        [offset, count, flags] { return Printed("%lu, %lu, flags 0x%lx", offset, count, flags); });
        if (!Usable()) return call.Misuse(DSERR_INVALIDCALL, Gone());
        if (!first || !firstBytes) return call.Misuse(DSERR_INVALIDPARAM, "no place for the first region");
        *first = nullptr;
        *firstBytes = 0;
        // The second region is optional. All outputs are cleared before the first failure that can
        // follow, so a failed lock leaves no stale pointer behind.
        if (second) *second = nullptr;
        if (secondBytes) *secondBytes = 0;
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::Lock, &result)) return Injected(call, result);

        const DWORD size = DWORD(bytes_.size());
        // position_ is the last position set and does not advance while a sound plays. Both flags
        // are applied before the range check, so that it tests the values really used.
        if (flags & DSBLOCK_FROMWRITECURSOR) offset = position_;
        if (flags & DSBLOCK_ENTIREBUFFER) count = size;
        if (offset >= size || count == 0 || count > size)
            return call.Misuse(DSERR_INVALIDPARAM, Printed("a lock of %lu bytes at %lu in a buffer of %lu", count, offset, size));
        // A lock may wrap past the end: 300 bytes at 900 in a buffer of 1000 give 100 bytes at the
        // end and 200 from the start.
        const DWORD head = std::min(count, size - offset);
        // A wrapping lock is refused, not shortened, when the caller has nowhere to receive the
        // rest.
        if (head < count && (!second || !secondBytes))
            return call.Misuse(DSERR_INVALIDPARAM, "the lock wraps, and there is no place for the second region");

        // With forwarding the caller writes into the builtin's memory, and bytes_ stays as it was
        // until Unlock.
        if (inner_) {
            result = inner_->Lock(offset, count, first, firstBytes, second, secondBytes, flags);
            if (result != DS_OK) return call.Finish(result);
        } else {
            *first = bytes_.data() + offset;
            *firstBytes = head;
            if (head < count) {
                *second = bytes_.data();
                *secondBytes = count - head;
            }
        }
        // Unlock recognizes regions by these addresses and uses the offsets to find their place in
        // bytes_. A second region starts the buffer again, hence its offset 0.
        locked_.push_back({static_cast<BYTE*>(*first), *firstBytes, offset});
        if (second && *second && *secondBytes) locked_.push_back({static_cast<BYTE*>(*second), *secondBytes, 0});
        // The lengths are copied now, so the text does not depend on the caller's variables.
        call.detail = [head = *firstBytes, tail = secondBytes ? *secondBytes : 0] {
            return Printed("%lu + %lu bytes", head, tail);
        };
        return call.Finish(DS_OK);
    }

    HRESULT STDMETHODCALLTYPE Unlock(void* first, DWORD firstBytes, void* second, DWORD secondBytes) override
    {
        CallReport call("IDirectSoundBuffer::Unlock", Name(),
                        [firstBytes, secondBytes] { return Printed("%lu + %lu bytes", firstBytes, secondBytes); });
        if (!Usable()) return call.Misuse(DSERR_INVALIDCALL, Gone());
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::Unlock, &result)) return Injected(call, result);
        // The caller may give back fewer bytes than it locked, and only those are kept. A second
        // region that is null or empty counts as absent.
        const Region* head = Locked(first, firstBytes);
        const Region* tail = second && secondBytes ? Locked(second, secondBytes) : nullptr;
        if (!head || (second && secondBytes && !tail))
            return call.Misuse(DSERR_INVALIDPARAM, "the regions are not ones that Lock handed out");
        // Keep what was written: it names the buffer's sound.
        Keep(*head, firstBytes);
        // Both copies must come before the inner Unlock, after which the region's memory is no
        // longer the caller's to read.
        if (tail) Keep(*tail, secondBytes);
        if (inner_) {
            result = inner_->Unlock(first, firstBytes, second, secondBytes);
            // On failure the regions stay listed, so Play still treats the buffer as locked.
            if (result != DS_OK) return call.Finish(result);
        }
        // One successful Unlock ends every outstanding lock. It also ends the use of head and
        // tail, which point into this list.
        locked_.clear();
        // The whole buffer is compared, so one that is filled in several steps stays "?" until its
        // last part matches.
        sound_ = SoundNameOf(bytes_.data(), bytes_.size());
        call.sound = Sound();
        call.detail = [sound = call.sound] { return std::string("holds ") + sound; };
        return call.Finish(DS_OK);
    }

    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override
    {
        CallReport call("IDirectSoundBuffer::SetCurrentPosition", Name(), [position] { return Printed("%lu", position); });
        if (!Usable()) return call.Misuse(DSERR_INVALIDCALL, Gone());
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::SetCurrentPosition, &result)) return Injected(call, result);
        // Positions count from 0, so in a buffer of 1000 bytes 999 is the last one accepted.
        if (position >= bytes_.size()) return call.Misuse(DSERR_INVALIDPARAM, "the position lies past the buffer's end");
        // position_ changes only after the inner buffer has agreed, so the two do not part on a
        // failure.
        if (inner_ && (result = inner_->SetCurrentPosition(position)) != DS_OK) return call.Finish(result);
        position_ = position;
        return call.Finish(DS_OK);
    }

    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        CallReport call("IDirectSoundBuffer::Play", Name(),
                        [reserved, priority, flags] { return Printed("%lu, %lu, 0x%lx", reserved, priority, flags); });
        // Set before any check, so that refused and failed plays name their sound too. The name
        // outlives the bytes, which are gone after the last Release.
        call.sound = Sound();
        if (!Usable()) return call.Misuse(DSERR_INVALIDCALL, Gone());
        HRESULT result;
        // A planned failure is taken before the arguments are examined, so it hides any misuse in
        // the same call.
        if (TakeInjectedFailure(FailableCall::Play, &result)) return Injected(call, result);
        if (reserved != 0 || priority != 0) return call.Misuse(DSERR_INVALIDPARAM, "the reserved word and the priority must be 0");
        if (!locked_.empty()) return call.Misuse(DSERR_INVALIDCALL, "the buffer is still locked");
        if (inner_ && (result = inner_->Play(reserved, priority, flags)) != DS_OK) return call.Finish(result);
        // Play records no state: the buffer does not know whether it is sounding, and playing it
        // again is reported the same way.
        call.detail = [flags, sound = call.sound] { return std::string(flags & DSBPLAY_LOOPING ? "loops " : "plays ") + sound; };
        return call.Finish(DS_OK);
    }

    // Not among the calls the gauge makes: refused, and reported.
    HRESULT STDMETHODCALLTYPE GetCaps(DSBCAPS*) override { return Unserved("IDirectSoundBuffer::GetCaps"); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(DWORD*, DWORD*) override { return Unserved("IDirectSoundBuffer::GetCurrentPosition"); }
    HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX*, DWORD, DWORD*) override { return Unserved("IDirectSoundBuffer::GetFormat"); }
    HRESULT STDMETHODCALLTYPE GetVolume(LONG*) override { return Unserved("IDirectSoundBuffer::GetVolume"); }
    HRESULT STDMETHODCALLTYPE GetPan(LONG*) override { return Unserved("IDirectSoundBuffer::GetPan"); }
    HRESULT STDMETHODCALLTYPE GetFrequency(DWORD*) override { return Unserved("IDirectSoundBuffer::GetFrequency"); }
    HRESULT STDMETHODCALLTYPE GetStatus(DWORD*) override { return Unserved("IDirectSoundBuffer::GetStatus"); }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, const DSBUFFERDESC*) override { return Unserved("IDirectSoundBuffer::Initialize"); }
    HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX*) override { return Unserved("IDirectSoundBuffer::SetFormat"); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return Unserved("IDirectSoundBuffer::SetVolume"); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return Unserved("IDirectSoundBuffer::SetPan"); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return Unserved("IDirectSoundBuffer::SetFrequency"); }
    HRESULT STDMETHODCALLTYPE Stop() override { return Unserved("IDirectSoundBuffer::Stop"); }
    HRESULT STDMETHODCALLTYPE Restore() override { return Unserved("IDirectSoundBuffer::Restore"); }

private:
    // A region that Lock handed out, and the offset in the buffer it stands for.
    struct Region {
        // The address as the caller got it, either inside bytes_ or in the inner buffer's memory.
        BYTE* start;
        DWORD length;
        DWORD offset;
    };

    std::string Name() const { return "buffer " + std::to_string(number_); }
    static std::string Gone() { return "called on a buffer after its last Release"; }
    bool Usable() const { return refs_ > 0; }
    const char* Sound() const { return sound_; }

    // The start must match exactly, while the length may be shorter: after a lock of 400 bytes,
    // 250 from the same start are accepted. The result points into locked_ and ends when that list
    // changes.
    const Region* Locked(const void* start, DWORD length) const
    {
        for (const Region& region : locked_)
            if (region.start == start && length <= region.length) return &region;
        return nullptr;
    }
    void Keep(const Region& region, DWORD length)
    {
        // Without forwarding the region already lies in bytes_, the addresses are equal and
        // nothing needs copying. Otherwise the copy fits, since Lock checked the range and Locked
        // the length.
        BYTE* kept = bytes_.data() + region.offset;
        if (kept != region.start) std::memcpy(kept, region.start, length);
    }
    HRESULT Unserved(const char* method)
    {
        // Leaves the caller's output arguments untouched and passes nothing on to the inner
        // buffer. As a misuse, the call reaches the host with its text even when calls are not
        // traced.
        CallReport call(method, Name(), [] { return "..."; });
        return call.Misuse(DSERR_UNSUPPORTED, std::string(method) + " is not a call the recorder serves");
    }

    int number_;
    LONG refs_ = 1;
    std::vector<BYTE> bytes_;
    const char* sound_;  // the sound the bytes equal, as of the last Unlock
    // Null without forwarding and after the last Release; otherwise this object owns one reference
    // to it.
    IDirectSoundBuffer* inner_;
    DWORD position_ = 0;
    // Not empty from a successful Lock to a successful Unlock, and Play is refused for that time.
    std::vector<Region> locked_;
};

// Makes the buffers and checks their descriptions before anything is allocated. Device and buffers
// count their references separately, so releasing the device leaves its buffers usable.
class RecordingDevice final : public IDirectSound {
public:
    RecordingDevice(int number, IDirectSound* inner) : number_(number), inner_(inner) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        return AnswerQueryInterface("IDirectSound::QueryInterface", Name(), "device", refs_, iid, IID_IDirectSound,
                                    static_cast<IDirectSound*>(this), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return AnswerAddRef("IDirectSound::AddRef", Name(), "device", refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        CallReport call("IDirectSound::Release", Name(), [] { return ""; });
        if (refs_ == 0) return call.FinishCount(0, "Release on a device after its last Release");
        // No failure plan applies here: the plan's Release kind counts buffer releases alone.
        if (--refs_ == 0) {
            if (inner_) inner_->Release();
            inner_ = nullptr;
        }
        return call.FinishCount(refs_);
    }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override
    {
        const char* levelName = CooperativeLevelName(level);
        CallReport call("IDirectSound::SetCooperativeLevel", Name(), [window, level, levelName] {
            // The temporary strings live until Printed has returned, which is long enough for
            // their c_str pointers.
            return Printed("window %s, %s", Address(window).c_str(), levelName ? levelName : Printed("%lu", level).c_str());
        });
        if (refs_ == 0) return call.Misuse(DSERR_INVALIDCALL, Gone());
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::SetCooperativeLevel, &result)) return Injected(call, result);
        if (!levelName) return call.Misuse(DSERR_INVALIDPARAM, "no such cooperative level");
        if (inner_ && (result = inner_->SetCooperativeLevel(window, level)) != DS_OK) return call.Finish(result);
        return call.Finish(DS_OK);
    }

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** made,
                                                IUnknown* outer) override
    {
        // The description is read when the call is reported, which happens before this method
        // returns, so the caller's structure is still there.
        CallReport call("IDirectSound::CreateSoundBuffer", Name(), [description, made, outer] {
            return Describe(description) + ", into " + Address(made) + ", " + Address(outer);
        });
        if (refs_ == 0) return call.Misuse(DSERR_INVALIDCALL, Gone());
        if (!made) return call.Misuse(DSERR_INVALIDPARAM, "no place for the buffer");
        *made = nullptr;
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::CreateSoundBuffer, &result)) return Injected(call, result);
        if (outer) return call.Misuse(DSERR_NOAGGREGATION, "DirectSound buffers cannot be aggregated");
        if (!description) return call.Misuse(DSERR_INVALIDPARAM, "no buffer description");
        // 20 bytes is DirectX 3's description, 36 adds the 3D algorithm.
        if (description->dwSize != 20 && description->dwSize != sizeof(DSBUFFERDESC))
            return call.Misuse(DSERR_INVALIDPARAM, Printed("a description of %lu bytes, not 20 or 36", description->dwSize));
        if (description->dwFlags & DSBCAPS_PRIMARYBUFFER)
            return call.Misuse(DSERR_UNSUPPORTED, "the recorder serves no primary buffer");
        // This bound also limits how much memory the recording buffer sets aside for its copy.
        if (description->dwBufferBytes < DSBSIZE_MIN || description->dwBufferBytes > DSBSIZE_MAX)
            return call.Misuse(DSERR_INVALIDPARAM, "the buffer size is out of range");
        if (const char* problem = FormatProblem(description->lpwfxFormat)) return call.Misuse(DSERR_BADFORMAT, problem);

        IDirectSoundBuffer* inner = nullptr;
        // The inner buffer comes first: if the builtin refuses, no recording buffer is made, no
        // number is used up and the caller's pointer stays null.
        if (inner_ && (result = inner_->CreateSoundBuffer(description, &inner, nullptr)) != DS_OK) return call.Finish(result);
        // Shared by all devices and never set back, so a number names one buffer for the whole
        // load of the dll.
        static int buffersMade = 0;
        *made = new RecordingBuffer(++buffersMade, description->dwBufferBytes, inner);
        call.detail = [made = buffersMade] { return Printed("buffer %d", made); };
        return call.Finish(DS_OK);
    }

    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD configuration) override
    {
        CallReport call("IDirectSound::SetSpeakerConfig", Name(), [configuration] {
            // The whole word is compared, so a stereo setting that also carries a speaker geometry
            // is shown in hex.
            return configuration == DSSPEAKER_STEREO ? "DSSPEAKER_STEREO" : Printed("0x%lx", configuration);
        });
        if (refs_ == 0) return call.Misuse(DSERR_INVALIDCALL, Gone());
        HRESULT result;
        if (TakeInjectedFailure(FailableCall::SetSpeakerConfig, &result)) return Injected(call, result);
        // The setting is not stored; without forwarding it is only reported.
        if (inner_ && (result = inner_->SetSpeakerConfig(configuration)) != DS_OK) return call.Finish(result);
        return call.Finish(DS_OK);
    }

    // Not among the calls the gauge makes: refused, and reported.
    HRESULT STDMETHODCALLTYPE GetCaps(DSCAPS*) override { return Unserved("IDirectSound::GetCaps"); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) override
    {
        return Unserved("IDirectSound::DuplicateSoundBuffer");
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return Unserved("IDirectSound::Compact"); }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(DWORD*) override { return Unserved("IDirectSound::GetSpeakerConfig"); }
    HRESULT STDMETHODCALLTYPE Initialize(const GUID*) override { return Unserved("IDirectSound::Initialize"); }

private:
    std::string Name() const { return "device " + std::to_string(number_); }
    static std::string Gone() { return "called on a device after its last Release"; }

    // Also runs for descriptions that are about to be refused, so it must cope with a null
    // description and a null format. It reads only fields that lie within the 20-byte form.
    static std::string Describe(const DSBUFFERDESC* d)
    {
        if (!d) return "null";
        const WAVEFORMATEX* f = d->lpwfxFormat;
        const std::string format =
            f ? Printed("tag %u, %u ch, %lu Hz, %u bit", f->wFormatTag, f->nChannels, f->nSamplesPerSec, f->wBitsPerSample)
              : "no format";
        return Printed("{%lu bytes, flags 0x%lx, %lu buffer bytes, %s}", d->dwSize, d->dwFlags, d->dwBufferBytes, format.c_str());
    }
    HRESULT Unserved(const char* method)
    {
        CallReport call(method, Name(), [] { return "..."; });
        return call.Misuse(DSERR_UNSUPPORTED, std::string(method) + " is not a call the recorder serves");
    }

    int number_;
    LONG refs_ = 1;
    // Owned like a buffer's inner object: one reference, given back at the last Release, and null
    // without forwarding.
    IDirectSound* inner_;
};

}  // namespace

// The entry point that the gauge's import binds to. It follows the same order as the device's
// methods: clear the output, take a planned failure, check the arguments, call the builtin, and
// only then make the object.
extern "C" HRESULT WINAPI DirectSoundCreate(const GUID* device, IDirectSound** made, IUnknown* outer)
{
    CallReport call("DirectSoundCreate", "", [device, made, outer] {
        return Printed("%s, %s, %s", device ? "a device" : "default device", Address(made).c_str(), Address(outer).c_str());
    });
    if (!made) return call.Misuse(DSERR_INVALIDPARAM, "no place for the device");
    *made = nullptr;
    HRESULT result;
    if (TakeInjectedFailure(FailableCall::DirectSoundCreate, &result)) return Injected(call, result);
    if (outer) return call.Misuse(DSERR_NOAGGREGATION, "DirectSound devices cannot be aggregated");
    IDirectSound* inner = nullptr;
    // Null unless the host attached with forwarding; the device then works alone and its buffers
    // serve locks from their own bytes.
    if (DirectSoundCreateFunction builtin = BuiltinDirectSoundCreate()) {
        if ((result = builtin(device, &inner, nullptr)) != DS_OK) return call.Finish(result);
    }
    // Counted only for devices really made, so a failed creation leaves no gap in the numbers.
    static int devicesMade = 0;
    *made = new RecordingDevice(++devicesMade, inner);
    call.detail = [made = devicesMade] { return Printed("device %d", made); };
    return call.Finish(DS_OK);
}
