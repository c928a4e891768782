#pragma once
// Registers the controls that notes embed (annotation marker, nested document, doodle canvas,
// Flash movie holder, range bar) so that the RVF reader can create them by class name, and the
// picture classes an HTML export keeps in their own format (GIF, PNG). Idempotent.
void RegisterNoteObjectClasses();
