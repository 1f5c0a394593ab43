// The singly linked lists of the stores and key/value lists: nodes with a
// `next` member, kept in the order they were added.
#pragma once

template <class Node>
void AppendNode(Node*& first, Node* node) {
    Node** tail = &first;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

template <class Node>
void FreeNodes(Node*& first) {
    while (first) {
        Node* next = first->next;
        delete first;
        first = next;
    }
}
