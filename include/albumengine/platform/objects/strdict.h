// The album's string store: captions, keywords and file names by id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "albumengine/export.h"

class IStream;
namespace casefold {
struct Needle;
struct Words;
}  // namespace casefold

// The dictionary's storage, handed over with getStore/setStore and freed by
// releaseStore (platform/storerelease/storerelease.h).
struct TStrStore;
using StoreHandle = TStrStore*;

class ALBUM_API TStrDict {
public:
    // mode 0: an album shown to the user; 1: batch work (keeps little in
    // memory). *ok is set to 1 on success, 0 on failure.
    TStrDict(int* ok, int mode);
    ~TStrDict();
    TStrDict(const TStrDict&) = delete;
    TStrDict& operator=(const TStrDict&) = delete;

    // Reads the dictionary section at the stream's position: its index
    // only; strings are read from the stream when asked for. On damage
    // the stream is put in its failed state. Returns 1 on success.
    int read(IStream& stream);
    // Writes the section at the stream's position (every string, also those
    // still in the old file) and reports where it starts. Nonzero on
    // success, 0 on failure.
    int write(IStream& stream, std::uint32_t& position);
    // Reads from now on from `stream`, whose section starts at `position`
    // (the value write reported).
    void attach(IStream* stream, std::uint32_t position);
    // Drops cached strings (they are read again when asked for).
    void freeResources();
    // May trim memory it does not need.
    void relaxResources();
    // Nonzero once the dictionary has failed; it stays so.
    int hasFailed() const;

    StoreHandle getStore() const;
    // Lets go of the store (0): the dictionary no longer frees it.
    void setStore(StoreHandle store);

    // Adds a text and returns its id; equal texts get equal ids. The
    // empty text is id 0.
    std::uint32_t add(std::string_view text);
    // Makes room for `texts` more texts, so that adding them does not
    // rebuild the table of texts again and again.
    void reserve(std::size_t texts);
    // Fetches into the cache where add(text) will look, so that a caller
    // adding many texts can overlap those fetches. Changes nothing.
    void prefetch(std::string_view text) const;
    // add(source.get(id)), with the answers for one source dictionary
    // remembered: copying many pictures adds their shared captions and
    // keywords once. fetchFrom is prefetch for what addFrom will look up.
    std::uint32_t addFrom(TStrDict& source, std::uint32_t id);
    void fetchFrom(TStrDict& source, std::uint32_t id);
    // The text of `id`; empty for an unknown id. Valid until the next
    // call on the dictionary.
    std::string_view get(std::uint32_t id);
    std::uint32_t count() const;
    // Whether the text of `id` holds `needle`, letter case ignored
    // (casefold::contains). The answer is remembered per text for as long
    // as the same needle is asked for, so that a text many pictures share
    // is searched once per search.
    bool contains(std::uint32_t id, const casefold::Needle& needle);
    // Which words of `words` the text of `id` holds (casefold::wordsIn),
    // remembered per text in the same way.
    std::uint64_t wordsIn(std::uint32_t id, const casefold::Words& words);
    // The first id whose text equals that of `id` (only a damaged file
    // repeats a text); `id` itself when it is unknown or the texts cannot
    // be had.
    std::uint32_t canonicalId(std::uint32_t id);
    // A record read before the section refers to `id`: read() fails when
    // the section then holds fewer strings.
    void expectId(std::uint32_t id);
    int mode() const;

    // Storage-release support (platform/storerelease/storerelease.h). claimStore marks a
    // live store released and answers whether it was live and not yet
    // released; freeStore frees a live store (the dictionary holding it lets
    // go first) and ignores anything else.
    static bool claimStore(StoreHandle store);
    static void freeStore(StoreHandle store);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct TStrStore;
};
