#pragma once
// A top-room header no other room may include.
struct Window
{
};
