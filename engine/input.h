// Input: keys, the mouse and touches, as seen this frame.
//
// Screen positions are logical pixels with the origin at the top-left and y down (the size is
// Display::LogicalSize()). The mouse's left button is also the first touch (finger 0) when the device
// has no touch screen. "Down"/"Up" are true only in the frame the change happened. Everything that
// reaches the engine goes through one queue, so tests inject events exactly as SDL would deliver them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"

namespace engine {

enum class KeyCode {
  None, Escape, Return, Backspace, Delete, Tab, Space, Left, Right, Up, Down, Home, End,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
};

class Input {
 public:
  static bool GetKey(KeyCode aKey);
  static bool GetKeyDown(KeyCode aKey);
  static bool GetKeyUp(KeyCode aKey);
  // Text typed this frame (UTF-8).
  static const std::string& InputString();

  static Vector2 MousePosition();
  // Buttons: 0 left, 1 right, 2 middle.
  static bool GetMouseButton(int aButton);
  static bool GetMouseButtonDown(int aButton);
  static bool GetMouseButtonUp(int aButton);
  // Wheel steps this frame (positive away from the user).
  static float MouseScrollDelta();

  static int TouchCount();
  static const Touch& GetTouch(int aIndex);
  static const std::vector<Touch>& Touches();

  // Injection, applied at the start of the next frame in order.
  static void InjectKey(KeyCode aKey, bool aDown);
  static void InjectText(const std::string& aText);
  static void InjectMouseMove(Vector2 aPosition);
  static void InjectMouseButton(int aButton, bool aDown, Vector2 aPosition);
  static void InjectScroll(float aSteps);
  // A touch with its finger id as touches report it. A finger that goes down and up between two frames
  // still shows Began in one frame and Ended in the next.
  static void InjectTouch(int aFingerId, TouchPhase aPhase, Vector2 aPosition);
  // A touch-screen event with the device's own finger id (any value): fingers get the lowest free small
  // id while they are down, reused after a lift.
  static void InjectDeviceTouch(int64_t aDeviceFinger, TouchPhase aPhase, Vector2 aPosition);
  // Presses and releases a key over two frames' worth of events (down now, up next frame).
  static void InjectKeyPress(KeyCode aKey);

  // Frame loop use.
  static void BeginFrame();
  static void Reset();
};

}  // namespace engine
