// Class and interface identifiers of the Kova Framerate Converter.
// These values are part of the component's binary contract: hosts and saved graphs refer to them,
// so they must never change.
#pragma once

#include <platform/com.h>

// {5D611071-CE31-4A5A-89B1-DE4F65CBA1D8}  "Kova Framerate Converter"
inline constexpr GUID CLSID_KvFrameRate = {
    0x5d611071, 0xce31, 0x4a5a, {0x89, 0xb1, 0xde, 0x4f, 0x65, 0xcb, 0xa1, 0xd8}};

// {C4E4C9AD-0DDF-416F-ABC8-223A9F41E747}  "Kova Framerate Conversion Properties"
inline constexpr GUID CLSID_KvFrameRateProp = {
    0xc4e4c9ad, 0x0ddf, 0x416f, {0xab, 0xc8, 0x22, 0x3a, 0x9f, 0x41, 0xe7, 0x47}};

// {5154DC1E-8559-4DE6-8B93-133A4E514A85}
inline constexpr GUID IID_IKvFramerateConversion = {
    0x5154dc1e, 0x8559, 0x4de6, {0x8b, 0x93, 0x13, 0x3a, 0x4e, 0x51, 0x4a, 0x85}};

// {B5D4752F-F6EC-46A4-A3FB-FFA51C87D319}
inline constexpr GUID IID_IKvFramerateAutoConfig = {
    0xb5d4752f, 0xf6ec, 0x46a4, {0xa3, 0xfb, 0xff, 0xa5, 0x1c, 0x87, 0xd3, 0x19}};

// {173F338A-FA7B-41AA-B3E0-0E4C09AFE7FF}
inline constexpr GUID IID_ISplitScreenEffect = {
    0x173f338a, 0xfa7b, 0x41aa, {0xb3, 0xe0, 0x0e, 0x4c, 0x09, 0xaf, 0xe7, 0xff}};

// {520D6DC1-6B4A-48F2-ADF4-F8661320DC96}
inline constexpr GUID IID_IKvFramerateStatistics = {
    0x520d6dc1, 0x6b4a, 0x48f2, {0xad, 0xf4, 0xf8, 0x66, 0x13, 0x20, 0xdc, 0x96}};
